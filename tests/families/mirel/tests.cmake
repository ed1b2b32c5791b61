# Tests of the mirel events and their word codec (the shared templates of the mirel
# design, through mirel's instance), their wire form, and the mirel test server.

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
