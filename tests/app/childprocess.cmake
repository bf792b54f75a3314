# The programs end to end, as a parent runs them: real windows on a private
# Xvfb display, the simulated instrument over loopback.
dl_add_test(NAME tst_childprocess SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_childprocess.cpp
            LIBS testsupport Qt5::Gui Qt5::Network Qt5::Sql TIMEOUT 300)
foreach(_t datalogger datalogger-9slot parent-host instrument-sim)
  if(TARGET ${_t})
    add_dependencies(tst_childprocess ${_t})
  endif()
endforeach()
