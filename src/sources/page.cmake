# Source pages, the source manager and the extraction window: widgets over the file page core,
# the BLT tab set and busy windows.
if(TARGET quarvel_tk AND TARGET quarvel_widgets AND TARGET quarvel_graph)
  list(APPEND SOURCES_TK_SRCS
    ${CMAKE_CURRENT_LIST_DIR}/SpecWidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpecExtract.cpp)
  list(APPEND SOURCES_TK_LIBS quarvel_graph)
endif()
