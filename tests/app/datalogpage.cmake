# The data-logging page of the real main window against the simulated instrument.
dl_add_test(NAME tst_datalogpage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_datalogpage.cpp
            $<TARGET_OBJECTS:dl_resources> LIBS app15 testsupport TIMEOUT 180)
if(TARGET instrument-sim)
  add_dependencies(tst_datalogpage instrument-sim)
endif()
foreach(_t datalogger instrument-sim)
  if(TARGET ${_t})
    add_dependencies(tst_datalogpage ${_t})
  endif()
endforeach()
