# Logging runs and the CSV export: the data directory, the export dialog, the
# run's start, endings and stored readings against the simulated instrument.
dl_add_test(NAME tst_rundatadirectory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rundatadirectory.cpp
            LIBS testsupport app15 TIMEOUT 60)
dl_add_test(NAME tst_exportdialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_exportdialog.cpp
            ${CMAKE_CURRENT_LIST_DIR}/runtesttools.cpp LIBS testsupport app15 Qt5::Network Qt5::Sql TIMEOUT 300)
add_dependencies(tst_exportdialog instrument-sim)
dl_add_test(NAME tst_runs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runs.cpp ${CMAKE_CURRENT_LIST_DIR}/runtesttools.cpp
            $<TARGET_OBJECTS:dl_resources> LIBS testsupport app15 Qt5::Network Qt5::Sql TIMEOUT 300)
add_dependencies(tst_runs instrument-sim)
# End to end on Xvfb: the real program, clicked; Python reads back its files.
dl_add_test(NAME tst_runse2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runse2e.cpp ${CMAKE_CURRENT_LIST_DIR}/runtesttools.cpp
            LIBS testsupport instrument15 widgets Qt5::Network Qt5::Sql Qt5::Widgets TIMEOUT 300)
add_dependencies(tst_runse2e instrument-sim datalogger)
