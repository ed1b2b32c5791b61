# Device registry, device controller and the device-server node, with fake board types.
add_executable(device_tests
  ${CMAKE_CURRENT_LIST_DIR}/DeviceRegistryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OstrelNodeTest.cpp
)
target_include_directories(device_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
# The node test helpers name the test server; these tests do not start it.
target_compile_definitions(device_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(device_tests PRIVATE ostrel_device kestrum_remote GTest::gtest GTest::gtest_main)
gtest_discover_tests(device_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
