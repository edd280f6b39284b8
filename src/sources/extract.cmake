# Scan extraction core: marked-scans text, number text and writing extracted files.
list(APPEND SOURCES_CORE_SRCS ${CMAKE_CURRENT_LIST_DIR}/ExtractCore.cpp)
list(APPEND SOURCES_CORE_LIBS specfile quarvel_filewrite)
