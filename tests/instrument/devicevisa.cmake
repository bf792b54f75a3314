# The instrument session against a loopback TCP peer and a pseudo-terminal.
dl_add_test(NAME tst_cdevicevisa
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cdevicevisa.cpp
          ${PROJECT_SOURCE_DIR}/tests/visa/loopbackpeer.cpp
          ${PROJECT_SOURCE_DIR}/tests/visa/ptypair.cpp
  LIBS instrument15 Threads::Threads
  TIMEOUT 120)
