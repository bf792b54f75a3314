# The advanced-settings popup against the simulated instrument; its outside
# press also under Xvfb, with the test binary as its own X11 child.
dl_add_test(NAME tst_advancedsetting
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_advancedsetting.cpp $<TARGET_OBJECTS:dl_resources>
  LIBS app15 testsupport TIMEOUT 180)
if(TARGET instrument-sim)
  add_dependencies(tst_advancedsetting instrument-sim)
endif()
