# The colour swatch of the graph window's rows; its own executable, as the
# colour rotation is program-wide.
dl_add_test(NAME tst_colorselectbutton
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_colorselectbutton.cpp
  LIBS widgets TIMEOUT 60)
