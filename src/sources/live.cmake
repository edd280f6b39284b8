# Shared-memory source page: the toolkit-free core that follows a running SPEC version.
list(APPEND SOURCES_CORE_SRCS ${CMAKE_CURRENT_LIST_DIR}/ShmPage.cpp)
if(TARGET quarvel_tk AND TARGET quarvel_widgets AND TARGET quarvel_graph)
  list(APPEND SOURCES_TK_SRCS ${CMAKE_CURRENT_LIST_DIR}/ShmSelect.cpp)
endif()
