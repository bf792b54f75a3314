# The wheel over the real main window on a private X server against the
# simulated instrument (xcb, xdotool).
dl_add_test(NAME tst_wheelx11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wheelx11.cpp
            $<TARGET_OBJECTS:dl_resources> LIBS app15 testsupport TIMEOUT 180)
if(TARGET instrument-sim)
  add_dependencies(tst_wheelx11 instrument-sim)
endif()
