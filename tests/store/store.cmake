# The curve store. Berlin time gives the tests a day of 23 and one of 25 hours.
foreach(_t tst_storekeys tst_connectionpool tst_curvedatadb tst_curvereads tst_storeclear)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    dl_add_test(NAME ${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
                LIBS testsupport store TIMEOUT 120 ENV TZ=Europe/Berlin)
  endif()
endforeach()
