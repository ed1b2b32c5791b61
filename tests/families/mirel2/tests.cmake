# Tests of the mirel2 events and their word codec, the configuration, its validation and
# translation, the chip module and the graph nodes; the model on an emulated board; the
# mirel2 fixtures that Python sees, and the mirel2 test servers.
set(mirel2_test_dir ${CMAKE_CURRENT_LIST_DIR})
# The helpers and configurations the CNN pair's tests share.
set(mirel2_cnn_dir ${PROJECT_SOURCE_DIR}/tests/families/cnn)

# mirel2's fixture types (its event sources, the test servers' objects): codecs compiled
# once; bound into the test build's module.
add_library(mirel2_fixtures STATIC ${mirel2_test_dir}/Mirel2FixtureTypes.cpp)
target_include_directories(mirel2_fixtures PUBLIC ${mirel2_test_dir} ${mirel2_cnn_dir} ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(mirel2_fixtures PUBLIC mirel2 ostrel_graph)
set_target_properties(mirel2_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${mirel2_test_dir}/BindMirel2Fixtures.cpp LIBRARIES mirel2_fixtures)
ostrel_add_conformance(${mirel2_test_dir}/Mirel2FixtureConformance.cpp)

# bin/mirel2-test-server: the mirel2 fixtures served from a process of their own.
add_executable(mirel2-test-server ${mirel2_test_dir}/Mirel2Server.cpp)
target_include_directories(mirel2-test-server PRIVATE ${mirel2_cnn_dir} ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(mirel2-test-server PRIVATE mirel2)
set_target_properties(mirel2-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(mirel2_tests
  ${mirel2_test_dir}/Mirel2ChipSuitesTest.cpp
  ${mirel2_test_dir}/Mirel2CodecTest.cpp
  ${mirel2_test_dir}/Mirel2ConfigurationTest.cpp
  ${mirel2_test_dir}/Mirel2EventTest.cpp
  ${mirel2_test_dir}/Mirel2ModuleTest.cpp
  ${mirel2_test_dir}/Mirel2NodesTest.cpp
  ${mirel2_test_dir}/Mirel2RemoteTest.cpp
  ${mirel2_test_dir}/Mirel2TranslationTest.cpp
  ${mirel2_test_dir}/Mirel2ValidationTest.cpp
)
target_include_directories(mirel2_tests PRIVATE ${mirel2_test_dir} ${mirel2_cnn_dir} ${PROJECT_SOURCE_DIR}/tests/cpp
                           ${PROJECT_SOURCE_DIR}/tests/fixtures)
# The node test helpers start this server as their child process.
target_compile_definitions(mirel2_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:mirel2-test-server>")
target_link_libraries(mirel2_tests PRIVATE mirel2 kestrum_remote GTest::gtest GTest::gtest_main)
gtest_discover_tests(mirel2_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The model and the chip module on an emulated mirel2 board, through the whole USB road.
if(OSTREL_EMULATION)
  add_executable(mirel2_board_tests ${mirel2_test_dir}/Mirel2ModelTest.cpp)
  target_include_directories(mirel2_board_tests PRIVATE ${mirel2_test_dir} ${mirel2_cnn_dir} ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2_board_tests PRIVATE mirel2 mirel2_emulation ostrel_board_common GTest::gtest GTest::gtest_main)
  gtest_discover_tests(mirel2_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # The dev kit: discovery, the mother board, the daughter board's power-up, rails and readings.
  add_executable(mirel2_devkit_tests ${mirel2_test_dir}/Mirel2DevKitTest.cpp)
  target_include_directories(mirel2_devkit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2_devkit_tests PRIVATE mirel2_devkit mirel2_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(mirel2_devkit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # bin/mirel2-kit-test-server: a model and its chip module on an emulated board, served.
  add_executable(mirel2-kit-test-server ${mirel2_test_dir}/Mirel2KitServer.cpp)
  target_include_directories(mirel2-kit-test-server PRIVATE ${mirel2_test_dir} ${mirel2_cnn_dir} ${PROJECT_SOURCE_DIR}/tests/support
                             ${PROJECT_SOURCE_DIR}/tests/fixtures)
  target_link_libraries(mirel2-kit-test-server PRIVATE mirel2 mirel2_emulation ostrel_board_common)
  set_target_properties(mirel2-kit-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
