# Scans of 600 curves across a six-hour block boundary and across midnight.
dl_add_test(NAME tst_shardboundary SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shardboundary.cpp
            LIBS testsupport store TIMEOUT 300 ENV TZ=Europe/Berlin)
