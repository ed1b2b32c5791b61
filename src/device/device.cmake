# Device registry, device controller and the device-server node.
add_library(ostrel_device STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OstrelNode.cpp
)
target_link_libraries(ostrel_device PUBLIC kestrum_core ostrel_usb)
target_link_libraries(ostrel PRIVATE ostrel_device)
# Compiled into the module itself: in a static archive the linker would drop the
# registrar objects, which nothing refers to.
target_sources(ostrel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DeviceRegistration.cpp)

if(OSTREL_BUILD_TESTS)
  # The test build's board type, so that boards are listed, opened and served end to end.
  target_sources(ostrel PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/fixtures/TestBoard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumTestBoard.cpp
  )
endif()
