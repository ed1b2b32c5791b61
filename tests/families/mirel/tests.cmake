# Tests of the mirel family: the events and their word codec (the shared templates of the
# mirel design, through mirel's instance), their wire form and the mirel test server; the
# configuration records, their validation, register words and translation into events.

# bin/mirel-test-server: event batches handed back from a process of its own.
add_executable(mirel-test-server ${CMAKE_CURRENT_LIST_DIR}/MirelServer.cpp)
target_include_directories(mirel-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(mirel-test-server PRIVATE mirel)
set_target_properties(mirel-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(mirel_tests
  ${CMAKE_CURRENT_LIST_DIR}/MirelCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelEventTest.cpp
)
target_include_directories(mirel_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(mirel_tests PRIVATE mirel GTest::gtest GTest::gtest_main)
gtest_discover_tests(mirel_tests DISCOVERY_TIMEOUT 60)

add_executable(mirel_configuration_tests
  ${CMAKE_CURRENT_LIST_DIR}/MirelConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelRegistersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelTranslationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelValidationTest.cpp
)
target_link_libraries(mirel_configuration_tests PRIVATE mirel GTest::gtest GTest::gtest_main)
gtest_discover_tests(mirel_configuration_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# bin/mirel-configuration-test-server: one mirel configuration served from a process of its own.
add_executable(mirel-configuration-test-server ${CMAKE_CURRENT_LIST_DIR}/MirelConfigurationServer.cpp)
target_include_directories(mirel-configuration-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(mirel-configuration-test-server PRIVATE mirel)
set_target_properties(mirel-configuration-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# Records held by a server node and reached through proxies, in one process.
add_executable(mirel_remote_tests ${CMAKE_CURRENT_LIST_DIR}/MirelRemoteTest.cpp)
target_include_directories(mirel_remote_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_compile_definitions(mirel_remote_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(mirel_remote_tests PRIVATE mirel kestrum_remote GTest::gtest GTest::gtest_main)
gtest_discover_tests(mirel_remote_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The binder keys filed by the module's units.
add_executable(mirel_binder_tests ${CMAKE_CURRENT_LIST_DIR}/MirelBinderTest.cpp)
target_link_libraries(mirel_binder_tests PRIVATE ${OSTREL_BINDING_TEST_LIBRARIES} Python3::Python GTest::gtest GTest::gtest_main)
set_target_properties(mirel_binder_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(mirel_binder_tests DISCOVERY_TIMEOUT 60)
