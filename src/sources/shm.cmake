# Shared-memory access layer: spswrap (the serialised, never-failing door to the sps library)
# and SPSenv (environment keys, remembered array lists, running versions).
list(APPEND SOURCES_CORE_SRCS
  ${CMAKE_CURRENT_LIST_DIR}/spswrap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SPSenv.cpp)
list(APPEND SOURCES_CORE_LIBS sps Threads::Threads)
