# The store's work on the writing thread: scans across a six-hour block boundary and
# across midnight, and the background checkpoint that follows the commits.
dl_add_test(NAME tst_shardboundary SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shardboundary.cpp
            LIBS testsupport store TIMEOUT 300 ENV TZ=Europe/Berlin)
dl_add_test(NAME tst_walcheckpointer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_walcheckpointer.cpp
            LIBS testsupport store TIMEOUT 120 ENV TZ=Europe/Berlin)
