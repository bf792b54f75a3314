# Acceptance and fault tests of the real programs: `datalogger` on a private Xvfb
# display (xdotool for the mouse and keys) against `instrument-sim` over loopback,
# checked with Python's sqlite3 and csv. One CTest test per case; screenshots go
# to <build>/acceptance-shots/. Long variant: DL_ACCEPT_FULL=1 (600 channels).
find_program(DL_PYTHON3 python3)
if(DL_PYTHON3 AND TARGET datalogger AND TARGET instrument-sim)
  set(_acc_dir ${CMAKE_CURRENT_LIST_DIR})
  # dl_acceptance(<test name> <file> <case> <timeout s>)
  function(dl_acceptance name file case timeout)
    add_test(NAME ${name} COMMAND ${DL_PYTHON3} ${_acc_dir}/${file} ${case})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS acceptance
      ENVIRONMENT "DL_BUILD_DIR=${PROJECT_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
  endfunction()
  foreach(_case silence delay_beyond_timeout oversized_batch malformed_fields extra_line dropped_connection)
    dl_acceptance(acceptance_fault_${_case} test_faults.py InstrumentFaults.test_${_case} 300)
  endforeach()
  dl_acceptance(acceptance_stdin test_input.py StandardInput 240)
  # The harness itself: a burst of private X servers, each reachable only with its own
  # cookie; a failed case that keeps its folder and shows the program's last words.
  dl_acceptance(acceptance_harness test_harness.py XServerBurst 300)
  dl_acceptance(acceptance_harness_keep test_harness.py KeptOnFailure 60)
  # Plain build only: libfaketime cannot be preloaded under the sanitizer runtime, and
  # the sanitizer build is too slow for these (start-up of minutes, a store that lags
  # the kills, a stream of readings that fills a disk) within CI's time.
  if(NOT DL_SANITIZE)
    dl_acceptance(acceptance_kill9 test_kill9.py KillNine 480)
    dl_acceptance(acceptance_fulldisk_export test_fulldisk.py FullDisk.test_disk_full_during_export 300)
    dl_acceptance(acceptance_userday test_userday.py UserDay 480)
    dl_acceptance(acceptance_fulldisk_run test_fulldisk.py FullDisk.test_disk_fills_during_run 300)
    foreach(_case midnight spring_forward fall_back)
      dl_acceptance(acceptance_clock_${_case} test_clock.py ClockBoundaries.test_${_case} 240)
    endforeach()
    dl_acceptance(acceptance_visa_resources test_input.py HostileResources 400)
  endif()
endif()
