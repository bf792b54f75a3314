# The instrument session against a loopback TCP peer, a pseudo-terminal and,
# where port 111 can be bound, a loopback VXI-11 peer.
dl_add_test(NAME tst_cdevicevisa
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cdevicevisa.cpp
          ${PROJECT_SOURCE_DIR}/tests/visa/loopbackpeer.cpp
          ${PROJECT_SOURCE_DIR}/tests/visa/ptypair.cpp
          ${PROJECT_SOURCE_DIR}/tests/visa/vxi11peer.cpp
  LIBS instrument15 Threads::Threads
  TIMEOUT 120)
