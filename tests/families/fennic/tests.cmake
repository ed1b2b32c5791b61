# Tests of the fennic family's configuration: records, validation, register words and
# translation into events through fennic's instance of the mirel design, a served
# configuration, and the binder keys.

add_executable(fennic_configuration_tests
  ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicRegistersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicTranslationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicValidationTest.cpp
)
target_link_libraries(fennic_configuration_tests PRIVATE fennic GTest::gtest GTest::gtest_main)
gtest_discover_tests(fennic_configuration_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# bin/fennic-configuration-test-server: one fennic configuration served from a process of its own.
add_executable(fennic-configuration-test-server ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationServer.cpp)
target_include_directories(fennic-configuration-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(fennic-configuration-test-server PRIVATE fennic)
set_target_properties(fennic-configuration-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The binder keys filed by the module's units.
add_executable(fennic_binder_tests ${CMAKE_CURRENT_LIST_DIR}/FennicBinderTest.cpp)
target_link_libraries(fennic_binder_tests PRIVATE ostrel_bindings pybind11::embed Python3::Python GTest::gtest GTest::gtest_main)
set_target_properties(fennic_binder_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(fennic_binder_tests DISCOVERY_TIMEOUT 60)
