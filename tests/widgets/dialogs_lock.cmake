# Frameless dialog, message box, loading view, lock screen and lock manager.
dl_add_test(NAME tst_customdialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_customdialog.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_custommessagedialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_custommessagedialog.cpp
  LIBS widgets TIMEOUT 60)
# The two overlays are judged under the program's own style sheet.
dl_add_test(NAME tst_loadingview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loadingview.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_windowlockmanager
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowlockmanager.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets TIMEOUT 90)
# Press-and-hold on the lock screen on a private X server (xcb, xdotool).
dl_add_test(NAME tst_lockholdx11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lockholdx11.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets testsupport TIMEOUT 90)
