# Logging runs and the CSV export: the data directory, the export dialog, the
# run's start, endings and stored readings against the simulated instrument.
dl_add_test(NAME tst_rundatadirectory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rundatadirectory.cpp
            LIBS testsupport app15 TIMEOUT 60)
dl_add_test(NAME tst_exportdialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_exportdialog.cpp
            LIBS testsupport app15 Qt5::Network TIMEOUT 120)
add_dependencies(tst_exportdialog instrument-sim)
