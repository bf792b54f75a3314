# Export cursor and CSV export, on day files written with plain SQL. Berlin time
# gives a day of 23 hours; the CSV parts are read back by Python's csv module.
set(_export_fixture ${CMAKE_CURRENT_LIST_DIR}/exportdayfiles.cpp ${CMAKE_CURRENT_LIST_DIR}/exportdayfiles.h)
dl_add_test(NAME tst_curvedatacursor
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_curvedatacursor.cpp ${_export_fixture}
            LIBS store testsupport TIMEOUT 60 ENV TZ=Europe/Berlin)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tst_csvexport.cpp)
  dl_add_test(NAME tst_csvexport
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_csvexport.cpp ${_export_fixture}
              LIBS store testsupport TIMEOUT 120 ENV TZ=Europe/Berlin
                   CSV_CHECK=${CMAKE_CURRENT_LIST_DIR}/csv_check.py)
endif()
