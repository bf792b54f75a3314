# The data grid and the window manager, on real stores in temporary
# directories; the manager also end to end with the simulated instrument.
dl_add_test(NAME tst_datanetwork SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_datanetwork.cpp
  LIBS plot15 testsupport TIMEOUT 60)
dl_add_test(NAME tst_graphicsettingwidget SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_graphicsettingwidget.cpp
  $<TARGET_OBJECTS:dl_resources> LIBS plot15 testsupport TIMEOUT 120)
# On a private Xvfb display with xdotool; leaves e2e-shots/graphics-page.png.
dl_add_test(NAME tst_graphicspagex11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_graphicspagex11.cpp
  $<TARGET_OBJECTS:dl_resources> LIBS plot15 testsupport TIMEOUT 120)
