# The reading format and the acquisition thread.
dl_add_test(NAME tst_parsereadings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_parsereadings.cpp
  LIBS instrument15 TIMEOUT 30)
