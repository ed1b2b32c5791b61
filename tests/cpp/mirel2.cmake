# Tests of the mirel2 events and their word codec, the configuration, its validation and
# translation, the chip module and the graph nodes; the model on an emulated board; the
# mirel2 test server.

# bin/mirel2-test-server: the mirel2 fixtures served from a process of their own.
add_executable(mirel2-test-server ${CMAKE_CURRENT_LIST_DIR}/../fixtures/Mirel2Server.cpp)
target_link_libraries(mirel2-test-server PRIVATE mirel2)
set_target_properties(mirel2-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(mirel2_tests
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2ChipSuitesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2CodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2ConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2EventTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2ModuleTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2NodesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2RemoteTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2TranslationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2ValidationTest.cpp
)
target_include_directories(mirel2_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
# The node test helpers start this server as their child process.
target_compile_definitions(mirel2_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:mirel2-test-server>")
target_link_libraries(mirel2_tests PRIVATE mirel2 kestrum_remote GTest::gtest GTest::gtest_main)
gtest_discover_tests(mirel2_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The model and the chip module on an emulated mirel2 board, through the whole USB road.
if(OSTREL_EMULATION)
  add_executable(mirel2_board_tests ${CMAKE_CURRENT_LIST_DIR}/Mirel2ModelTest.cpp)
  target_include_directories(mirel2_board_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2_board_tests PRIVATE mirel2 mirel2_emulation ostrel_board_common GTest::gtest GTest::gtest_main)
  gtest_discover_tests(mirel2_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # The dev kit: discovery, the mother board, the daughter board's power-up, rails and readings.
  add_executable(mirel2_devkit_tests ${CMAKE_CURRENT_LIST_DIR}/Mirel2DevKitTest.cpp)
  target_include_directories(mirel2_devkit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2_devkit_tests PRIVATE mirel2_devkit mirel2_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(mirel2_devkit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # bin/mirel2-kit-test-server: a model and its chip module on an emulated board, served.
  add_executable(mirel2-kit-test-server ${CMAKE_CURRENT_LIST_DIR}/../fixtures/Mirel2KitServer.cpp)
  target_include_directories(mirel2-kit-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2-kit-test-server PRIVATE mirel2 mirel2_emulation ostrel_board_common)
  set_target_properties(mirel2-kit-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
