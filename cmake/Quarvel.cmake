# quarvel_test(NAME SOURCES a.cpp b.cpp LIBS x y [GUI])
#   One GoogleTest executable, its tests registered with CTest one by one.
#   GUI tests need an X display; scripts/test runs ctest under Xvfb.
#   Every LIBS entry must be a target already defined: a library that was renamed or not
#   built stops the configuration here rather than dropping its tests without a word. So test
#   folders register their tests unconditionally, never under if(TARGET ...).
#   Every test links tests/support (child processes, scratch files).
#   SERIAL: its tests run alone, for tests that drive the shared display's keyboard focus from
#   outside (a key meant for their program would reach another test's window).
function(quarvel_test name)
  cmake_parse_arguments(QT "GUI;SERIAL" "" "SOURCES;LIBS" ${ARGN})
  if(QT_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quarvel_test(${name}): unknown arguments ${QT_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT QT_SOURCES)
    message(FATAL_ERROR "quarvel_test(${name}): no SOURCES")
  endif()
  foreach(lib IN LISTS QT_LIBS)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "quarvel_test(${name}): library '${lib}' is not a target; "
        "was it renamed, or is its component not built? Its tests would be lost.")
    endif()
  endforeach()
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} quarvel_test_support GTest::gtest GTest::gtest_main
    Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUARVEL_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
    QUARVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set(labels unit)
  if(QT_GUI)
    set(labels gui)
  endif()
  set(serial FALSE)
  if(QT_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 LABELS "${labels}" RUN_SERIAL ${serial})
endfunction()
