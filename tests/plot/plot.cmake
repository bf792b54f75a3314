# The live plot engine: curve series, plot, tracker, panner and magnifier, on real
# stores in temporary directories. One executable per class with program-wide state.
foreach(_t tst_curveseriesdata tst_ccurveplot tst_curvetracker tst_plottools tst_plotspikes)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    dl_add_test(NAME ${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
                LIBS plot15 testsupport TIMEOUT 900 ENV TZ=Europe/Berlin)
  endif()
endforeach()

# On a private X server: the live plot in its own window, looked at with xdotool.
add_executable(plotshow ${CMAKE_CURRENT_LIST_DIR}/plotshow.cpp $<TARGET_OBJECTS:dl_resources>)
target_include_directories(plotshow PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(plotshow PRIVATE plot15)
dl_add_test(NAME tst_plotscreen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plotscreen.cpp
            LIBS testsupport Qt5::Gui TIMEOUT 120)
add_dependencies(tst_plotscreen plotshow)
