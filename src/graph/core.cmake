# Toolkit-free cores of the plot (zoom stack, look cycle, curve set, read-out texts).
add_library(quarvel_graph_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CurveSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LookCycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Readout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZoomStack.cpp)
target_include_directories(quarvel_graph_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
