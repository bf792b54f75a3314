# Frameless dialog, message box, loading view, lock screen and lock manager.
dl_add_test(NAME tst_customdialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_customdialog.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_custommessagedialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_custommessagedialog.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_loadingview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loadingview.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_windowlockmanager
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowlockmanager.cpp
  LIBS widgets TIMEOUT 90)
