# The per-slot tables as the connection step fills them, in both programs,
# against the simulated instrument: first and last slot, a module taken out
# between two connections, a module without channels.
foreach(_n IN LISTS DL_SLOT_COUNTS)
  dl_add_test(NAME tst_connectionslots${_n} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_connectionslots.cpp
              LIBS testsupport app${_n} TIMEOUT 240)
  if(TARGET instrument-sim)
    add_dependencies(tst_connectionslots${_n} instrument-sim)
  endif()
endforeach()
