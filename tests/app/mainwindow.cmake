# The real main window in-process against the simulated instrument (one window per binary).
dl_add_test(NAME tst_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp
            $<TARGET_OBJECTS:dl_resources> LIBS app15 testsupport TIMEOUT 120)
if(TARGET instrument-sim)
  add_dependencies(tst_mainwindow instrument-sim)
endif()
dl_add_test(NAME tst_scanlisttext SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanlisttext.cpp LIBS app15 TIMEOUT 30)
dl_add_test(NAME tst_channelsettings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_channelsettings.cpp
            $<TARGET_OBJECTS:dl_resources> LIBS app15 testsupport TIMEOUT 300)
if(TARGET instrument-sim)
  add_dependencies(tst_channelsettings instrument-sim)
endif()
dl_add_test(NAME tst_channelreadback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_channelreadback.cpp
            $<TARGET_OBJECTS:dl_resources> LIBS app15 testsupport TIMEOUT 300)
if(TARGET instrument-sim)
  add_dependencies(tst_channelreadback instrument-sim)
endif()
# The program itself on a private X server (xdotool clicks, screenshots).
dl_add_test(NAME tst_mainwindowe2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindowe2e.cpp
            LIBS app15 testsupport Qt5::Gui TIMEOUT 300)
foreach(_t datalogger instrument-sim)
  if(TARGET ${_t})
    add_dependencies(tst_mainwindowe2e ${_t})
  endif()
endforeach()
