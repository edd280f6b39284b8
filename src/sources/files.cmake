# File sources: counter selection, file browser, file page, statistics panel model.
list(APPEND SOURCES_CORE_SRCS
  ${CMAKE_CURRENT_LIST_DIR}/CounterSelection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanBrowser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtractScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpecScanFile.cpp)
list(APPEND SOURCES_CORE_LIBS quarvel_analysis_core specfile)
