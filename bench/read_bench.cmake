# Range read of 1,000,000 and 10,000,000 samples over two days, thinned to 10,000
# points, beside a plain ordered SELECT of the same rows.
find_package(SQLite3 QUIET)
if(SQLite3_FOUND)
  add_executable(read_bench ${CMAKE_CURRENT_LIST_DIR}/read_bench.cpp)
  target_include_directories(read_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(read_bench PRIVATE store SQLite::SQLite3)
else()
  message(STATUS "read_bench not built: writing its files needs libsqlite3-dev")
endif()
