# The curve store. Berlin time gives the tests a day of 23 and one of 25 hours.
foreach(_t tst_storekeys tst_connectionpool tst_curvedatadb tst_curvereads tst_storeclear)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    dl_add_test(NAME ${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
                LIBS testsupport store TIMEOUT 120 ENV TZ=Europe/Berlin)
  endif()
endforeach()
# Tests that look under Qt's connections (statements run, busy handlers) use SQLite's own API.
find_package(SQLite3 REQUIRED)
foreach(_t tst_connectionpool tst_curvedatadb)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE SQLite::SQLite3)
  endif()
endforeach()
