# The graph window: offset strip and its markers, and the window itself with
# its channel table, on real stores in temporary directories.
foreach(_t tst_curveoffsetcontroller tst_barchartwidget)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    dl_add_test(NAME ${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
                LIBS plot15 testsupport TIMEOUT 300 ENV TZ=Europe/Berlin)
  endif()
endforeach()
# The graph-window half of the graphics page.
dl_add_test(NAME tst_graphpage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_graphpage.cpp
  $<TARGET_OBJECTS:dl_resources> LIBS plot15 testsupport TIMEOUT 300)
# A graph window on a private X server: a marker dragged with xdotool, and a
# screenshot of the page kept in e2e-shots.
dl_add_test(NAME tst_graphwindowx11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_graphwindowx11.cpp
  $<TARGET_OBJECTS:dl_resources> LIBS plot15 testsupport TIMEOUT 300)
