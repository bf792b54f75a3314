# Disabled controls under the program's style sheet.
dl_add_test(NAME tst_disabledlook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_disabledlook.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets TIMEOUT 60)
