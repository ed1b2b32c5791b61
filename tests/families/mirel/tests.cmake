# Tests of the mirel family: its events and their wire form, the mirel test server, its
# configuration records; the suites of the design's shared code (tests/cpp/chip/mireldesign:
# codec, register words, translation, validation, the chip module) on mirel's tag; its
# boards.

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

# The suites of the design's shared code (codec, register words, translation, validation) on
# mirel's tag, and mirel's own configuration records.
add_executable(mirel_configuration_tests
  ${CMAKE_CURRENT_LIST_DIR}/MirelConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelDesignSuitesTest.cpp
)
target_include_directories(mirel_configuration_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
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

# The chip module and the model: the chip layer's typed suites and the design's module suite.
set(mirel_test_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(mirel_chip_tests ${mirel_test_dir}/MirelChipSuitesTest.cpp)
target_include_directories(mirel_chip_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(mirel_chip_tests PRIVATE mirel_chip GTest::gtest GTest::gtest_main)
gtest_discover_tests(mirel_chip_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# mirel's fixture types (its event sources, the kit server's object), bound into the test
# build's module.
add_library(mirel_fixtures STATIC ${mirel_test_dir}/MirelFixtureTypes.cpp)
target_include_directories(mirel_fixtures PUBLIC ${mirel_test_dir} ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(mirel_fixtures PUBLIC mirel_chip ostrel_graph)
set_target_properties(mirel_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${mirel_test_dir}/BindMirelFixtures.cpp LIBRARIES mirel_fixtures)
ostrel_add_conformance(${mirel_test_dir}/MirelFixtureConformance.cpp)

if(OSTREL_EMULATION)
  # The model and the chip module on an emulated 0x5BC1 board, through the whole USB road.
  add_executable(mirel_board_tests ${mirel_test_dir}/MirelModelTest.cpp)
  target_include_directories(mirel_board_tests PRIVATE ${mirel_test_dir} ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel_board_tests PRIVATE mirel_chip mirel_emulation ostrel_board_common
                        GTest::gtest GTest::gtest_main)
  gtest_discover_tests(mirel_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # bin/mirel-kit-test-server: a model and its chip module on an emulated board, served.
  add_executable(mirel-kit-test-server ${mirel_test_dir}/MirelKitServer.cpp)
  target_include_directories(mirel-kit-test-server PRIVATE ${mirel_test_dir} ${PROJECT_SOURCE_DIR}/tests/support
                             ${PROJECT_SOURCE_DIR}/tests/fixtures)
  target_link_libraries(mirel-kit-test-server PRIVATE mirel_chip mirel_emulation ostrel_board_common)
  set_target_properties(mirel-kit-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

  # The dev kit and the Opal Kelly test board on their emulated boards.
  add_executable(mirel_boards_tests ${mirel_test_dir}/MirelDevKitTest.cpp ${mirel_test_dir}/MirelTestboardTest.cpp)
  target_include_directories(mirel_boards_tests PRIVATE ${mirel_test_dir} ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel_boards_tests PRIVATE mirel_boards mirel_emulation_types ostrel_emulation
                        GTest::gtest GTest::gtest_main)
  gtest_discover_tests(mirel_boards_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
