# Filter nodes, converters and sinks of the event graph, and the event records they work on.
target_sources(kestrum_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CameraEventNodes.cpp
)
