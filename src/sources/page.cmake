# Source pages, the source manager and the extraction window: widgets over the file page core,
# BLT's tab set and busy windows (src/tk).
if(NOT QUARVEL_FUZZ)
  list(APPEND SOURCES_TK_SRCS
    ${CMAKE_CURRENT_LIST_DIR}/SpecWidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpecExtract.cpp)
  list(APPEND SOURCES_TK_LIBS quarvel_tk quarvel_widgets)
endif()
