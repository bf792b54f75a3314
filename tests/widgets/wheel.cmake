# The wheel over combo boxes and spin boxes on a private X server (xcb, xdotool).
dl_add_test(NAME tst_wheelfocusguardx11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wheelfocusguardx11.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets testsupport TIMEOUT 120)
