# Tests of the corvex1 records, biases and bias currents, events and graph nodes; the
# corvex1 fixtures that Python sees, and the corvex1 test server.
set(corvex1_test_dir ${CMAKE_CURRENT_LIST_DIR})

# corvex1's fixture types (its event source): codecs compiled once; bound into the test
# build's module.
add_library(corvex1_fixtures STATIC ${corvex1_test_dir}/Corvex1FixtureTypes.cpp)
target_include_directories(corvex1_fixtures PUBLIC ${corvex1_test_dir} ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(corvex1_fixtures PUBLIC ostrel_corvex1)
set_target_properties(corvex1_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${corvex1_test_dir}/BindCorvex1Fixtures.cpp LIBRARIES corvex1_fixtures)
ostrel_add_conformance(${corvex1_test_dir}/Corvex1FixtureConformance.cpp)

add_executable(corvex1_tests
  ${corvex1_test_dir}/Corvex1RecordsTest.cpp
  ${corvex1_test_dir}/Corvex1ParameterTest.cpp
  ${corvex1_test_dir}/Corvex1NodesTest.cpp
)
target_include_directories(corvex1_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(corvex1_tests PRIVATE ostrel_corvex1 GTest::gtest GTest::gtest_main)
gtest_discover_tests(corvex1_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The bias-current table is built on first use: its own executable, so that the first
# calls of the test that races them are the process' first.
add_executable(corvex1_linear_bias_tests ${corvex1_test_dir}/LinearBiasTest.cpp)
target_link_libraries(corvex1_linear_bias_tests PRIVATE ostrel_corvex1 GTest::gtest GTest::gtest_main Threads::Threads)
add_test(NAME corvex1.linear_bias COMMAND corvex1_linear_bias_tests)

# bin/corvex1-test-server: corvex1 records served from a process of their own.
add_executable(corvex1-test-server ${corvex1_test_dir}/Corvex1Server.cpp)
target_include_directories(corvex1-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(corvex1-test-server PRIVATE ostrel_corvex1)
set_target_properties(corvex1-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The binder keys filed by the module's units.
add_executable(corvex1_binder_tests ${corvex1_test_dir}/Corvex1BinderTest.cpp)
target_link_libraries(corvex1_binder_tests PRIVATE ${OSTREL_BINDING_TEST_LIBRARIES} Python3::Python GTest::gtest GTest::gtest_main)
set_target_properties(corvex1_binder_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(corvex1_binder_tests DISCOVERY_TIMEOUT 60)

# The board code against emulated boards.
if(OSTREL_EMULATION)
  add_executable(corvex1_board_tests ${corvex1_test_dir}/Corvex1BoardTest.cpp)
  target_link_libraries(corvex1_board_tests PRIVATE ostrel_corvex1 ostrel_corvex1_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(corvex1_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()

# The board held by a store and served message by message.
if(OSTREL_EMULATION)
  add_executable(corvex1_serving_tests ${corvex1_test_dir}/Corvex1ServingTest.cpp)
  target_include_directories(corvex1_serving_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp ${PROJECT_SOURCE_DIR}/tests/fixtures)
  target_link_libraries(corvex1_serving_tests PRIVATE ostrel_corvex1 ostrel_corvex1_emulation kestrum_remote GTest::gtest GTest::gtest_main)
  gtest_discover_tests(corvex1_serving_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
