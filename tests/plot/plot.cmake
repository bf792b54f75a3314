# The live plot engine: curve series, plot, tracker, panner and magnifier, on real
# stores in temporary directories. One executable per class with program-wide state.
foreach(_t tst_curveseriesdata tst_ccurveplot tst_curvetracker tst_plottools tst_plotspikes)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    dl_add_test(NAME ${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
                LIBS plot15 testsupport TIMEOUT 900 ENV TZ=Europe/Berlin)
  endif()
endforeach()
