# The graph window: offset strip and its markers, and the window itself with
# its channel table, on real stores in temporary directories.
foreach(_t tst_curveoffsetcontroller tst_barchartwidget)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    dl_add_test(NAME ${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
                LIBS plot15 testsupport TIMEOUT 120 ENV TZ=Europe/Berlin)
  endif()
endforeach()
