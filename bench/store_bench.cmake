# Stores S scans of N readings through the curve store, beside raw SQLite as the anchor.
find_package(SQLite3 QUIET)
if(SQLite3_FOUND)
  add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
  target_include_directories(store_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(store_bench PRIVATE store SQLite::SQLite3)
else()
  message(STATUS "store_bench not built: its raw SQLite anchor needs libsqlite3-dev")
endif()
