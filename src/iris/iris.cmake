# Event graph: nodes, wiring, the graph and its executor.
add_library(ostrel_iris STATIC ${CMAKE_CURRENT_LIST_DIR}/Graph.cpp ${CMAKE_CURRENT_LIST_DIR}/GraphExecutor.cpp)
target_link_libraries(ostrel_iris PUBLIC kestrum_core)
