# Event graph: nodes, channels, the graph and its executor.
target_sources(kestrum_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../iris/Graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../iris/GraphExecutor.cpp
)
