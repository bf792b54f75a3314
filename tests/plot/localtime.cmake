# Epoch milliseconds of the readings' local times.
dl_add_test(NAME tst_localtimeconverter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localtimeconverter.cpp
            LIBS plot15 TIMEOUT 120 ENV TZ=Europe/Berlin)
