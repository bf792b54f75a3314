# The acquisition thread against the simulated instrument, end to end.
if(TARGET instrument-sim AND TARGET testsupport)
  add_executable(acquisition_bench ${CMAKE_CURRENT_LIST_DIR}/acquisition_bench.cpp)
  target_link_libraries(acquisition_bench PRIVATE instrument15 testsupport)
  add_dependencies(acquisition_bench instrument-sim)
endif()
