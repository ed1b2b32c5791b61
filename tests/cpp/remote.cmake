# Tests of the client side of remote objects.
add_executable(kestrum_remote_tests
  ${CMAKE_CURRENT_LIST_DIR}/RemoteElementTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemoteEndToEndTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemoteProxyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RPCFutureTest.cpp
)
target_include_directories(kestrum_remote_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
target_compile_definitions(kestrum_remote_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(kestrum_remote_tests PRIVATE kestrum_remote ostrel_fixtures GTest::gtest GTest::gtest_main)
add_dependencies(kestrum_remote_tests kestrum-test-server)
gtest_discover_tests(kestrum_remote_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
