# The reading format and the acquisition thread.
dl_add_test(NAME tst_parsereadings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_parsereadings.cpp
  LIBS instrument15 TIMEOUT 30)
dl_add_test(NAME tst_readdata
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_readdata.cpp ${PROJECT_SOURCE_DIR}/tests/visa/loopbackpeer.cpp
  LIBS instrument15 testsupport Threads::Threads TIMEOUT 120)
# Loss of the instrument at the shipped waits and timeouts: up to a minute each,
# nearly all of it asleep. Plain build only: the sanitizers check the same code in
# tst_readdata at short timings.
if(NOT DL_SANITIZE)
  foreach(_case idle acquiring closed)
    set(_row ${_case})
    if(_case STREQUAL "closed")
      set(_row "closed connection")
    endif()
    add_test(NAME tst_readdata_realtimings_${_case}
      COMMAND tst_readdata "silenceLostWithinTimes:${_row} at real timings")
    set_tests_properties(tst_readdata_realtimings_${_case} PROPERTIES TIMEOUT 150
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DL_BUILD_DIR=${PROJECT_BINARY_DIR};DL_REAL_TIMINGS=1")
  endforeach()
endif()
