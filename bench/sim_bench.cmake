# Throughput of the simulated instrument: readings per second and query round trips per second.
add_executable(sim_bench ${CMAKE_CURRENT_LIST_DIR}/sim_bench.cpp)
target_link_libraries(sim_bench PRIVATE Qt5::Core)
target_compile_definitions(sim_bench PRIVATE DL_SIM_PATH="$<TARGET_FILE:instrument-sim>")
add_dependencies(sim_bench instrument-sim)
