# Frameless sub-window with its title bar, and the side bar.
dl_add_test(NAME tst_custommdisubwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_custommdisubwindow.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_sidebar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sidebar.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets TIMEOUT 60)
