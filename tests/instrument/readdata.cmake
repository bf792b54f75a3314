# The reading format and the acquisition thread.
dl_add_test(NAME tst_parsereadings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_parsereadings.cpp
  LIBS instrument15 TIMEOUT 30)
dl_add_test(NAME tst_readdata SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_readdata.cpp
  LIBS instrument15 testsupport TIMEOUT 90)
