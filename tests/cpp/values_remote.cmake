# Pairs, N-dimensional arrays, fixed-size arrays and plain values over RPC, against
# the test server in its own process.
add_executable(values_remote_tests ${CMAKE_CURRENT_LIST_DIR}/ValuesRemoteTest.cpp)
target_include_directories(values_remote_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
target_compile_definitions(values_remote_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(values_remote_tests PRIVATE kestrum_remote ostrel_fixtures GTest::gtest GTest::gtest_main)
add_dependencies(values_remote_tests kestrum-test-server)
gtest_discover_tests(values_remote_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
