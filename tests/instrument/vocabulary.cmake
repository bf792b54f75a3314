# The measurement vocabulary, the module facts (per slot count) and the style sheets.
dl_add_test(NAME tst_vocabulary SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_vocabulary.cpp
  LIBS instrument15 TIMEOUT 30)
foreach(_n IN LISTS DL_SLOT_COUNTS)
  dl_add_test(NAME tst_modulefacts${_n} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modulefacts.cpp
    LIBS instrument${_n} TIMEOUT 30)
  # The per-slot tables, by slot number.
  dl_add_test(NAME tst_slottable${_n} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_slottable.cpp
    LIBS instrument${_n} TIMEOUT 30)
endforeach()
dl_add_test(NAME tst_stylesheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stylesheets.cpp
  $<TARGET_OBJECTS:dl_resources> LIBS instrument15 Qt5::Widgets TIMEOUT 30)
