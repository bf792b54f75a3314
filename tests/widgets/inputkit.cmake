# Grouped header, time picker, image button, combo box and line edit, sensor
# selection, and the compiled-in images.
dl_add_test(NAME tst_timepicker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_timepicker.cpp
  LIBS widgets TIMEOUT 60)
dl_add_test(NAME tst_groupedheaderview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_groupedheaderview.cpp
  LIBS widgets TIMEOUT 60)
