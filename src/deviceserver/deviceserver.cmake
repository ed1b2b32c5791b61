# Device registry, device controller and the device-server node, above the USB layer.
add_library(ostrel_device STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OstrelNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceServerTypes.cpp
)
target_link_libraries(ostrel_device PUBLIC ostrel_device_info kestrum_core ostrel_usb PRIVATE ostrel_util)
