# Tests of the fennic family: its events and their word codec's own placement of a Spike's
# timestamp, the power measurements, configuration records and their stored forms, RPC
# against the fennic test servers, and the binder keys; the suites of the design's shared
# code (tests/cpp/chip/mireldesign) on fennic's tag.

# bin/fennic-test-server: event and measurement batches handed back from a process of its own.
add_executable(fennic-test-server ${CMAKE_CURRENT_LIST_DIR}/FennicServer.cpp)
target_include_directories(fennic-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(fennic-test-server PRIVATE fennic)
set_target_properties(fennic-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(fennic_tests
  ${CMAKE_CURRENT_LIST_DIR}/FennicCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicEventTest.cpp
)
target_include_directories(fennic_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(fennic_tests PRIVATE fennic GTest::gtest GTest::gtest_main)
gtest_discover_tests(fennic_tests DISCOVERY_TIMEOUT 60)

# Batches of each variant through the fennic test server and back, by proxy.
add_executable(fennic_remote_tests ${CMAKE_CURRENT_LIST_DIR}/FennicRemoteTest.cpp)
target_include_directories(fennic_remote_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_compile_definitions(fennic_remote_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:fennic-test-server>")
target_link_libraries(fennic_remote_tests PRIVATE fennic kestrum_remote GTest::gtest GTest::gtest_main)
add_dependencies(fennic_remote_tests fennic-test-server)
gtest_discover_tests(fennic_remote_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The suites of the design's shared code (codec, register words, translation, validation) on
# fennic's tag, and fennic's own configuration records.
add_executable(fennic_configuration_tests
  ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicDesignSuitesTest.cpp
)
target_include_directories(fennic_configuration_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(fennic_configuration_tests PRIVATE fennic GTest::gtest GTest::gtest_main)
gtest_discover_tests(fennic_configuration_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# bin/fennic-configuration-test-server: one fennic configuration served from a process of its own.
add_executable(fennic-configuration-test-server ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationServer.cpp)
target_include_directories(fennic-configuration-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(fennic-configuration-test-server PRIVATE fennic)
set_target_properties(fennic-configuration-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The binder keys filed by the module's units.
add_executable(fennic_binder_tests ${CMAKE_CURRENT_LIST_DIR}/FennicBinderTest.cpp)
target_link_libraries(fennic_binder_tests PRIVATE ${OSTREL_BINDING_TEST_LIBRARIES} Python3::Python GTest::gtest GTest::gtest_main)
set_target_properties(fennic_binder_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(fennic_binder_tests DISCOVERY_TIMEOUT 60)

# The chip module, the model and the nodes: the chip layer's typed suites and what the
# module does of its own.
set(fennic_test_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(fennic_chip_tests ${fennic_test_dir}/FennicChipSuitesTest.cpp ${fennic_test_dir}/FennicCallTest.cpp)
target_include_directories(fennic_chip_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(fennic_chip_tests PRIVATE fennic_devkit GTest::gtest GTest::gtest_main)
gtest_discover_tests(fennic_chip_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

if(OSTREL_EMULATION)
  # The dev kit on an emulated 0x5BC1 board, through the whole USB road.
  add_executable(fennic_devkit_tests ${fennic_test_dir}/FennicDevKitTest.cpp)
  target_include_directories(fennic_devkit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(fennic_devkit_tests PRIVATE fennic_devkit fennic_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(fennic_devkit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

# fennic's fixture types (its event sources), bound into the test build's module.
add_library(fennic_fixtures STATIC ${fennic_test_dir}/FennicFixtureTypes.cpp)
target_include_directories(fennic_fixtures PUBLIC ${fennic_test_dir} ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(fennic_fixtures PUBLIC fennic_chip ostrel_graph)
set_target_properties(fennic_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${fennic_test_dir}/BindFennicFixtures.cpp LIBRARIES fennic_fixtures)
ostrel_add_conformance(${fennic_test_dir}/FennicFixtureConformance.cpp)
