# Shared-memory source page: the toolkit-free core that follows a running SPEC version.
list(APPEND SOURCES_CORE_SRCS ${CMAKE_CURRENT_LIST_DIR}/ShmPage.cpp)
if(NOT QUARVEL_FUZZ)
  list(APPEND SOURCES_TK_SRCS ${CMAKE_CURRENT_LIST_DIR}/ShmSelect.cpp)
endif()
