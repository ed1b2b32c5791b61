# Camera events, their named graph nodes and converters.
add_library(ostrel_camera STATIC ${CMAKE_CURRENT_LIST_DIR}/CameraNodes.cpp ${CMAKE_CURRENT_LIST_DIR}/CameraTypes.cpp)
target_link_libraries(ostrel_camera PUBLIC ostrel_graph)
