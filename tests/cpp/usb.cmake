# USB layer, FX3 tree device and emulated boards.
add_executable(usb_tests ${CMAKE_CURRENT_LIST_DIR}/UsbTest.cpp)
target_link_libraries(usb_tests PRIVATE ostrel_usb GTest::gtest GTest::gtest_main)
gtest_discover_tests(usb_tests DISCOVERY_TIMEOUT 60)

if(OSTREL_EMULATION)
  add_executable(emulation_tests
    ${CMAKE_CURRENT_LIST_DIR}/BoardAnswersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedUsbTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FxTreeDeviceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GpifLinkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkOverUsbTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MotherBoardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoardBasesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KitProfileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpalKellyDeviceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OkLinkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedChipTest.cpp
  )
  target_include_directories(emulation_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(emulation_tests PRIVATE ostrel_emulation ostrel_opalkelly ostrel_fpga_modules
    ostrel_board_common ostrel_ok_board ostrel_motherboard GTest::gtest GTest::gtest_main)
  gtest_discover_tests(emulation_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # The I2C peripherals and monitor modules, against the emulated board's FPGA modules.
  add_executable(peripheral_tests ${CMAKE_CURRENT_LIST_DIR}/PeripheralsOverUsbTest.cpp)
  target_include_directories(peripheral_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
                             ${PROJECT_SOURCE_DIR}/tests/fixtures)
  target_link_libraries(peripheral_tests PRIVATE ostrel_emulation ostrel_board_common GTest::gtest GTest::gtest_main)
  gtest_discover_tests(peripheral_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # A server holding an emulated FX3 board and its peripherals' drivers
  # (bin/kestrum-peripheral-test-server).
  add_executable(kestrum-peripheral-test-server ${CMAKE_CURRENT_LIST_DIR}/../fixtures/PeripheralServer.cpp)
  target_include_directories(kestrum-peripheral-test-server PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
  target_link_libraries(kestrum-peripheral-test-server PRIVATE kestrum_core ostrel_emulation ostrel_board_common)
  set_target_properties(kestrum-peripheral-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

  # A server holding a board on an emulated Opal Kelly module (bin/kestrum-opalkelly-test-server).
  add_executable(kestrum-opalkelly-test-server ${PROJECT_SOURCE_DIR}/tests/fixtures/OpalKellyServer.cpp)
  target_include_directories(kestrum-opalkelly-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
  target_link_libraries(kestrum-opalkelly-test-server PRIVATE kestrum_core ostrel_emulation ostrel_opalkelly
    ostrel_fpga_modules)
  set_target_properties(kestrum-opalkelly-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
