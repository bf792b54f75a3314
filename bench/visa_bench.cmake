# Exchanges per second through the instrument session against a bare socket client.
add_executable(visa_bench
  ${CMAKE_CURRENT_LIST_DIR}/visa_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/visa/loopbackpeer.cpp)
target_include_directories(visa_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(visa_bench PRIVATE instrument15 Threads::Threads)
