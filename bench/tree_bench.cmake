# The main window's construction against a simulator with 600 channels under the
# program's style sheet (mostly the channel tree with its row widgets and popups),
# beside as many plain combo boxes made under the same sheet.
if(TARGET testsupport)
  add_executable(tree_bench ${CMAKE_CURRENT_LIST_DIR}/tree_bench.cpp $<TARGET_OBJECTS:dl_resources>)
  target_include_directories(tree_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tree_bench PRIVATE app15 testsupport)
  add_dependencies(tree_bench instrument-sim)
endif()
