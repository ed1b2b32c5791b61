# Tests of the board link, against a scripted endpoint.
add_executable(tolvane_tests
  ${CMAKE_CURRENT_LIST_DIR}/PacketTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkDispatchTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReplyInboxTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReaderWriterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkStressTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FpgaModulesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeripheralsTest.cpp
)
target_include_directories(tolvane_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../support)
target_link_libraries(tolvane_tests PRIVATE ostrel_tolvane ostrel_fpga_modules GTest::gtest GTest::gtest_main)
gtest_discover_tests(tolvane_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# A server holding a board link on a scripted endpoint (bin/kestrum-link-test-server).
add_executable(kestrum-link-test-server ${CMAKE_CURRENT_LIST_DIR}/../fixtures/LinkServer.cpp)
target_include_directories(kestrum-link-test-server PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
target_link_libraries(kestrum-link-test-server PRIVATE kestrum_core ostrel_tolvane)
set_target_properties(kestrum-link-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
