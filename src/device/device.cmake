# Descriptions of found and opened boards, below the USB layer that lists them.
add_library(ostrel_device_info STATIC ${CMAKE_CURRENT_LIST_DIR}/DeviceInfo.cpp ${CMAKE_CURRENT_LIST_DIR}/DeviceTypes.cpp)
target_link_libraries(ostrel_device_info PUBLIC kestrum_core)
set_target_properties(ostrel_device_info PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Device registry, device controller and the device-server node.
add_library(ostrel_device STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OstrelNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceServerTypes.cpp
)
target_link_libraries(ostrel_device PUBLIC ostrel_device_info kestrum_core ostrel_usb)
