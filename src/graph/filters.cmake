# Filter nodes, converters and sinks of the event graph, and the graph built from
# node names. The graph layer knows no family: families file their named nodes
# from their own directories.
add_library(ostrel_graph STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CameraEventNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventFilterGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilterNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphTypes.cpp
)
target_link_libraries(ostrel_graph PUBLIC ostrel_iris kestrum_core ostrel_util vantor_event ostrel_stream)
