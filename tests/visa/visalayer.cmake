# The VISA layer itself: resource strings, read semantics, device checks,
# serial lines on a pseudo-terminal.
dl_add_test(NAME tst_visalayer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_visalayer.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loopbackpeer.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ptypair.cpp
  LIBS visa Qt5::Core Threads::Threads
  TIMEOUT 60)
