# The main window against a simulator with 600 channels: connection and full
# read-back at start and at a reconnection (with the GUI thread's longest
# stall), tree build time and resident memory, beside plain query round trips.
if(TARGET testsupport)
  add_executable(readback_bench ${CMAKE_CURRENT_LIST_DIR}/readback_bench.cpp $<TARGET_OBJECTS:dl_resources>)
  target_include_directories(readback_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(readback_bench PRIVATE app15 testsupport)
  add_dependencies(readback_bench instrument-sim)
endif()
