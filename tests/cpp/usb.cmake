# USB layer, FX3 tree device and emulated boards.
add_executable(usb_tests ${CMAKE_CURRENT_LIST_DIR}/UsbTest.cpp)
target_link_libraries(usb_tests PRIVATE ostrel_usb GTest::gtest GTest::gtest_main)
gtest_discover_tests(usb_tests DISCOVERY_TIMEOUT 60)

if(OSTREL_EMULATION)
  add_executable(emulation_tests
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedUsbTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FxTreeDeviceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GpifLinkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkOverUsbTest.cpp
  )
  target_include_directories(emulation_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(emulation_tests PRIVATE ostrel_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(emulation_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
