# The simulated instrument's own tests, and the cross-check with an independent VISA client.
dl_add_test(NAME tst_simulator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_simulator.cpp
            LIBS testsupport Qt5::Network TIMEOUT 90)

# Every test that starts the simulator through the fixture needs it built.
get_target_property(_dl_ts_type testsupport TYPE)
if(TARGET instrument-sim AND NOT _dl_ts_type STREQUAL "INTERFACE_LIBRARY")
  add_dependencies(testsupport instrument-sim)
endif()

add_test(NAME sim_pyvisa_crosscheck
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/pyvisa_crosscheck.py $<TARGET_FILE:instrument-sim>)
set_tests_properties(sim_pyvisa_crosscheck PROPERTIES TIMEOUT 60)
