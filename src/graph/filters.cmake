# Filter nodes, converters and sinks of the event graph, the graph built from
# node names, and the event records they work on.
target_sources(kestrum_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CameraEventNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventFilterGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilterNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../camera/CameraTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../corvex1/Corvex1Types.cpp
)
