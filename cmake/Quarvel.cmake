# quarvel_test(NAME SOURCES a.cpp b.cpp LIBS x y [GUI])
#   One GoogleTest executable, its tests registered with CTest one by one.
#   GUI tests need an X display; scripts/test runs ctest under Xvfb.
function(quarvel_test name)
  cmake_parse_arguments(QT "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUARVEL_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
    QUARVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set(labels unit)
  if(QT_GUI)
    set(labels gui)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 LABELS "${labels}")
endfunction()
