dl_add_test(NAME tst_stylesheet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stylesheet.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS Qt5::Widgets)
