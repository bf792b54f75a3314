# The data grid and the window manager, on real stores in temporary
# directories; the manager also end to end with the simulated instrument.
dl_add_test(NAME tst_datanetwork SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_datanetwork.cpp
  LIBS plot15 testsupport TIMEOUT 60)
dl_add_test(NAME tst_graphicsettingwidget SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_graphicsettingwidget.cpp
  $<TARGET_OBJECTS:dl_resources> LIBS plot15 testsupport TIMEOUT 120)
