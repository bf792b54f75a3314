# Grouped header, time picker, image button, combo box and line edit, sensor
# selection, and the compiled-in images.
dl_add_test(NAME tst_timepicker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_timepicker.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_groupedheaderview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_groupedheaderview.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_imagebutton
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_imagebutton.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_customlineedit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_customlineedit.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_customcombobox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_customcombobox.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_sensorselectionwidget
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sensorselectionwidget.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_images
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_images.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS Qt5::Gui TIMEOUT 30)
