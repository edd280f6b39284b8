# File sources: counter selection, file browser, file page, statistics panel model.
list(APPEND SOURCES_CORE_SRCS
  ${CMAKE_CURRENT_LIST_DIR}/CounterSelection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanBrowser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SourcePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtractScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpecScanFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NexusScanFile.cpp)
list(APPEND SOURCES_CORE_LIBS quarvel_analysis_core quarvel_events quarvel_process specfile nexus)
if(NOT QUARVEL_FUZZ)
  list(APPEND SOURCES_TK_SRCS
    ${CMAKE_CURRENT_LIST_DIR}/SpecCounterWidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpecFileWidget.cpp)
  list(APPEND SOURCES_TK_LIBS quarvel_tk quarvel_widgets)
endif()
# The browser's images beside the program.
file(COPY ${PROJECT_SOURCE_DIR}/images/arrow1.gif ${PROJECT_SOURCE_DIR}/images/arrow2.gif
  ${PROJECT_SOURCE_DIR}/images/arrow3.gif ${PROJECT_SOURCE_DIR}/images/up.xbm
  ${PROJECT_SOURCE_DIR}/images/down.xbm ${PROJECT_SOURCE_DIR}/images/last.xbm
  DESTINATION ${CMAKE_BINARY_DIR}/bin/images)
