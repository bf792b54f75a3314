# Exports C curves x N rows to CSV beside the sqlite3 tool's CSV of the same samples.
add_executable(export_bench ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp)
target_include_directories(export_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(export_bench PRIVATE store)
