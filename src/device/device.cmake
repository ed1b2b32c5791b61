# Descriptions of found and opened boards, below the USB layer that lists them.
add_library(ostrel_device_info STATIC ${CMAKE_CURRENT_LIST_DIR}/DeviceInfo.cpp ${CMAKE_CURRENT_LIST_DIR}/DeviceTypes.cpp)
target_link_libraries(ostrel_device_info PUBLIC kestrum_core)
set_target_properties(ostrel_device_info PROPERTIES POSITION_INDEPENDENT_CODE ON)
