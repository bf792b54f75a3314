# A logging run of the real main window against the simulator, 600 channels every second.
if(TARGET instrument-sim AND TARGET testsupport)
  add_executable(run_bench ${CMAKE_CURRENT_LIST_DIR}/run_bench.cpp $<TARGET_OBJECTS:dl_resources>)
  target_link_libraries(run_bench PRIVATE app15 testsupport Qt5::Sql)
  add_dependencies(run_bench instrument-sim)
endif()
