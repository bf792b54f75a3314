# Sources of a folder: every .cpp/.h directly in it.
function(dl_folder_sources out dir)
  file(GLOB _src CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# dl_library(NAME n DIR d [SLOTS] LIBS ...)
# A static library from every source in DIR. With SLOTS it is built once per
# slot count as n15 and n9 (SLOT_COUNT defined), and LIBS entries ending in
# "@" get the same suffix (instrument@ -> instrument15).
function(dl_library)
  cmake_parse_arguments(A "SLOTS" "NAME;DIR" "LIBS" ${ARGN})
  dl_folder_sources(_src "${A_DIR}")
  if(A_SLOTS)
    set(_variants ${DL_SLOT_COUNTS})
  else()
    set(_variants "")
  endif()
  if(NOT _variants)
    set(_variants "none")
  endif()
  foreach(_n IN LISTS _variants)
    if(_n STREQUAL "none")
      set(_t ${A_NAME})
    else()
      set(_t ${A_NAME}${_n})
    endif()
    set(_libs "")
    foreach(_l IN LISTS A_LIBS)
      if(_l MATCHES "@$")
        string(REGEX REPLACE "@$" "${_n}" _l "${_l}")
      endif()
      list(APPEND _libs ${_l})
    endforeach()
    if(_src MATCHES "\\.cpp")
      add_library(${_t} STATIC ${_src})
      target_include_directories(${_t} PUBLIC ${PROJECT_SOURCE_DIR})
      target_link_libraries(${_t} PUBLIC ${_libs})
      if(NOT _n STREQUAL "none")
        target_compile_definitions(${_t} PUBLIC SLOT_COUNT=${_n})
      endif()
    else()
      add_library(${_t} INTERFACE)
      target_include_directories(${_t} INTERFACE ${PROJECT_SOURCE_DIR})
      target_link_libraries(${_t} INTERFACE ${_libs})
      if(NOT _n STREQUAL "none")
        target_compile_definitions(${_t} INTERFACE SLOT_COUNT=${_n})
      endif()
    endif()
  endforeach()
endfunction()

# dl_add_test(NAME n SOURCES ... LIBS ... [TIMEOUT s] [ENV k=v ...] [LABELS ...])
# A Qt Test executable run by CTest on the offscreen platform.
function(dl_add_test)
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} Qt5::Test)
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DL_BUILD_DIR=${PROJECT_BINARY_DIR};DL_SOURCE_DIR=${PROJECT_SOURCE_DIR};${A_ENV}")
  if(A_LABELS)
    set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# Every *.cmake file in a folder is one owner's list of tests or benchmarks,
# so several people can add theirs without touching a shared file.
macro(dl_include_all dir)
  file(GLOB _parts CONFIGURE_DEPENDS "${dir}/*.cmake")
  list(SORT _parts)
  foreach(_p IN LISTS _parts)
    include(${_p})
  endforeach()
endmacro()

# dl_test_load(<slots> <test>...)
# How much of a core each test keeps busy, for scripts/test.sh, which gives
# ctest four slots per core: 4 (the default) for a test that computes, 2 for
# one that mostly waits on other processes, 1 for one that mostly sleeps.
# Tests not defined in this build are skipped.
function(dl_test_load slots)
  foreach(_t IN LISTS ARGN)
    dl_test_property(${_t} PROCESSORS ${slots})
  endforeach()
endfunction()

# dl_x11_tests(<out> <test>...): the tests whose sources include the private X server
# fixture (tests/support/xvfbdisplay.h or xvfbtestmain.h).
function(dl_x11_tests out)
  set(_found "")
  foreach(_t IN LISTS ARGN)
    if(NOT TARGET ${_t})
      continue()
    endif()
    get_target_property(_src ${_t} SOURCES)
    get_target_property(_dir ${_t} SOURCE_DIR)
    foreach(_f IN LISTS _src)
      if(NOT _f MATCHES "\\.(cpp|h)$" OR _f MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${_f}")
        set(_f "${_dir}/${_f}")
      endif()
      if(EXISTS "${_f}")
        file(STRINGS "${_f}" _hits REGEX "^#include \"support/xvfb(display|testmain)\\.h\"")
        if(_hits)
          list(APPEND _found ${_t})
          break()
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# dl_test_cost(<test> <seconds> ...)
# A first guess of a test's run time, so that a fresh build directory starts
# its long tests first; ctest's own measurements replace it after one run.
function(dl_test_cost)
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _t _s)
    dl_test_property(${_t} COST ${_s})
  endwhile()
endfunction()

function(dl_test_property test property value)
  if(TEST ${test})
    set_tests_properties(${test} PROPERTIES ${property} ${value})
  endif()
endfunction()

# dl_precompile_qt(): with DL_PCH, every C++ target of the project that links
# Qt Widgets reuses one precompiled header of the Qt modules and the Qwt plot
# headers, parsed once instead of in every source (scripts/test.sh: both builds
# take far less time). Only those: the header declares QApplication, which
# changes what qApp means, and a target without Qt would see Qt's keyword macros.
# Off by default: a build without it is what shows a missing #include.
function(dl_collect_targets out dir)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d IN LISTS _subdirs)
    dl_collect_targets(_more ${_d})
    list(APPEND _t ${_more})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

# dl_links_widgets(<target> <out>): whether <target> links Qt5::Widgets, directly or not.
function(dl_links_widgets target out)
  set(_seen "")
  set(_todo ${target})
  set(_found OFF)
  while(_todo AND NOT _found)
    list(POP_FRONT _todo _t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _t "${_t}")
    if(_t STREQUAL "Qt5::Widgets")
      set(_found ON)
    elseif(TARGET ${_t} AND NOT _t IN_LIST _seen)
      list(APPEND _seen ${_t})
      get_target_property(_imported ${_t} IMPORTED)
      get_target_property(_type ${_t} TYPE)
      set(_deps "")
      if(NOT _imported AND NOT _type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_deps ${_t} LINK_LIBRARIES)
      endif()
      get_target_property(_iface ${_t} INTERFACE_LINK_LIBRARIES)
      foreach(_d IN LISTS _deps _iface)
        if(_d AND NOT _d MATCHES "-NOTFOUND$")
          list(APPEND _todo ${_d})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(dl_precompile_qt)
  set(_src ${PROJECT_BINARY_DIR}/dl_pch.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Only the owner of the shared precompiled header.\n")
  endif()
  # The compiler takes the header only where every macro defined when it was made
  # is defined alike, so it is made with Qt's include paths but without the
  # modules' QT_*_LIB macros, which differ between targets; and it holds no
  # header that tests those (whole QtTest, qsqlrelationaldelegate.h).
  add_library(dl_pch OBJECT ${_src})
  set(_dirs "")
  foreach(_lib Qt5::Widgets Qt5::Gui Qt5::Core Qt5::Sql Qt5::Network Qwt::Qwt)
    list(APPEND _dirs $<TARGET_PROPERTY:${_lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_include_directories(dl_pch SYSTEM PRIVATE ${_dirs})
  target_compile_definitions(dl_pch PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
  target_precompile_headers(dl_pch PRIVATE <QtCore> <QtGui> <QtWidgets> <QtNetwork>
    <QSqlDatabase> <QSqlDriver> <QSqlError> <QSqlQuery> <QSqlRecord>
    <qwt_plot.h> <qwt_plot_curve.h> <qwt_scale_map.h> <qwt_series_data.h>
    <algorithm> <atomic> <functional> <memory> <vector>)
  dl_collect_targets(_targets ${PROJECT_SOURCE_DIR})
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(_t STREQUAL "dl_pch" OR NOT _type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    dl_links_widgets(${_t} _widgets)
    if(NOT _widgets)
      continue()
    endif()
    target_precompile_headers(${_t} REUSE_FROM dl_pch)
    # So that a target that uses less of Qt still finds what the header includes,
    # and has the one macro of Qt's that the header tests.
    target_include_directories(${_t} SYSTEM PRIVATE ${_dirs})
    target_compile_definitions(${_t} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
    # A program's generated moc file is nearly always empty (a test includes its
    # own .moc): loading the header there would cost more than it saves.
    if(_type STREQUAL "EXECUTABLE")
      get_target_property(_bin ${_t} BINARY_DIR)
      set_source_files_properties(${_bin}/${_t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${_t}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
