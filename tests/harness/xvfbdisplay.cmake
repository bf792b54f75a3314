# The private X server fixture itself: servers side by side, each its own, each
# reachable only with its own cookie.
dl_add_test(NAME tst_xvfbdisplay SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_xvfbdisplay.cpp
  LIBS testsupport TIMEOUT 120)
