# Tests of the corvex2 configuration records: identity and cookies, packed bits and
# registers, biases and their address plan, validation, descriptions, the binary form
# and the SADC lookup.
add_executable(corvex2_tests
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2RecordsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2ParameterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2ValidationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2DescriptionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2WireTest.cpp
)
target_link_libraries(corvex2_tests PRIVATE ostrel_corvex2 GTest::gtest GTest::gtest_main)
gtest_discover_tests(corvex2_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The lookup's name map is filled once per process: its own executable, so the first
# call of the test that checks it is the process' first.
add_executable(corvex2_sadc_tests ${CMAKE_CURRENT_LIST_DIR}/SadcLookupTest.cpp)
target_link_libraries(corvex2_sadc_tests PRIVATE ostrel_corvex2 GTest::gtest GTest::gtest_main Threads::Threads)
add_test(NAME corvex2.sadc_lookup COMMAND corvex2_sadc_tests)

# bin/corvex2-test-server: a chip and a mode served from a process of their own.
add_executable(corvex2-test-server ${CMAKE_CURRENT_LIST_DIR}/Corvex2Server.cpp)
target_include_directories(corvex2-test-server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(corvex2-test-server PRIVATE ostrel_corvex2)
set_target_properties(corvex2-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The device words and the model against a recording board.
add_executable(corvex2_model_tests
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2DeviceWordsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2ModelTest.cpp
)
target_link_libraries(corvex2_model_tests PRIVATE ostrel_corvex2_boards GTest::gtest GTest::gtest_main)
gtest_discover_tests(corvex2_model_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# Both boards end to end against the emulated FPGA.
if(OSTREL_EMULATION)
  add_executable(corvex2_board_tests ${CMAKE_CURRENT_LIST_DIR}/Corvex2BoardTest.cpp)
  target_link_libraries(corvex2_board_tests PRIVATE ostrel_corvex2_boards ostrel_corvex2_emulation GTest::gtest
    GTest::gtest_main)
  gtest_discover_tests(corvex2_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

# The boards and their model served by the device-server node, called on the wire.
if(OSTREL_EMULATION)
  add_executable(corvex2_served_tests ${CMAKE_CURRENT_LIST_DIR}/Corvex2ServedTest.cpp
    ${PROJECT_SOURCE_DIR}/src/corvex2/bindings/Corvex2Openers.cpp)
  target_include_directories(corvex2_served_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
  target_compile_definitions(corvex2_served_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
  target_link_libraries(corvex2_served_tests PRIVATE ostrel_corvex2_boards ostrel_corvex2_emulation ostrel_device
    kestrum_remote GTest::gtest GTest::gtest_main)
  gtest_discover_tests(corvex2_served_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
