# The live path offscreen: batches of readings into the curve series, the store and
# the graphics page's windows; GUI-thread holds beside the store's own writes.
add_executable(live_bench ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp $<TARGET_OBJECTS:dl_resources>)
target_include_directories(live_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(live_bench PRIVATE plot15 Qt5::Widgets)
# Times the store's writes from outside it: calls of insertData go through a wrapper.
target_link_options(live_bench PRIVATE "-Wl,--wrap=_ZN11CurveDataDB10insertDataEixd")
