# Disabled controls under the program's style sheet.
dl_add_test(NAME tst_disabledlook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_disabledlook.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS widgets TIMEOUT 60)
# The radio button whose text wraps in a narrow column.
dl_add_test(NAME tst_wrappingradiobutton
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wrappingradiobutton.cpp
  LIBS widgets TIMEOUT 60)
