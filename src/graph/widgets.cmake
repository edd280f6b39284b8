# The plot widget, its curves on BLT vectors and the scan graph: added to quarvel_graph.
target_sources(quarvel_graph PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MyZorvagraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpecGraph.cpp)
target_link_libraries(quarvel_graph PUBLIC quarvel_graph_core quarvel_tk quarvel_events quarvel_tcltk)
