# Descriptions of found and opened boards.
add_library(ostrel_device STATIC ${CMAKE_CURRENT_LIST_DIR}/DeviceInfo.cpp ${CMAKE_CURRENT_LIST_DIR}/DeviceTypes.cpp)
target_link_libraries(ostrel_device PUBLIC kestrum_core)
