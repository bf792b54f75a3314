# A start that cannot run, on a private X server against the simulated
# instrument (xcb, xdotool): the tree after a restarted instrument, a refused INIT.
dl_add_test(NAME tst_startx11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startx11.cpp ${CMAKE_CURRENT_LIST_DIR}/runtesttools.cpp
            $<TARGET_OBJECTS:dl_resources> LIBS app15 testsupport Qt5::Network Qt5::Sql TIMEOUT 240)
if(TARGET instrument-sim)
  add_dependencies(tst_startx11 instrument-sim)
endif()
