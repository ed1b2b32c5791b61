# Corvex1 events and their named graph nodes.
add_library(ostrel_corvex1 STATIC ${CMAKE_CURRENT_LIST_DIR}/Corvex1Nodes.cpp ${CMAKE_CURRENT_LIST_DIR}/Corvex1Types.cpp)
target_link_libraries(ostrel_corvex1 PUBLIC ostrel_graph)
