# Refresh and paint of the live plot against plain Qwt drawing the same points, with
# the series' cost per reading, the tracker's per mouse move and the heap per channel.
add_executable(plot_bench ${CMAKE_CURRENT_LIST_DIR}/plot_bench.cpp)
target_include_directories(plot_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(plot_bench PRIVATE plot15)
