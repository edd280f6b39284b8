# The shared-memory array panel: its toolkit-free model and the thin widget over it.
list(APPEND SOURCES_CORE_SRCS ${CMAKE_CURRENT_LIST_DIR}/SpecScanModel.cpp)
if(NOT QUARVEL_FUZZ)
  list(APPEND SOURCES_TK_SRCS ${CMAKE_CURRENT_LIST_DIR}/SpecScanWidget.cpp)
  list(APPEND SOURCES_TK_LIBS quarvel_tk)
endif()
