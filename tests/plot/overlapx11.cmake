# Graphics-page windows over one another on a private Xvfb display, the upper
# one resized with xdotool; leaves e2e-shots/overlap-*.png.
dl_add_test(NAME tst_windowoverlapx11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowoverlapx11.cpp
  $<TARGET_OBJECTS:dl_resources> LIBS plot15 testsupport TIMEOUT 400)
