# USB devices: the system's only road to USB.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)

add_library(ostrel_usb STATIC
  ${CMAKE_CURRENT_LIST_DIR}/UsbBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibUsbBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibUSBDevice.cpp
)
target_link_libraries(ostrel_usb PUBLIC ostrel_device_info kestrum_core PRIVATE ostrel_util PkgConfig::LIBUSB)
