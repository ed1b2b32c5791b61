# Tests of the event graph: nodes, wiring, graph and executor.
add_executable(graph_tests
  ${CMAKE_CURRENT_LIST_DIR}/FilterInterfaceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphExecutorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphNodesTest.cpp
)
target_include_directories(graph_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(graph_tests PRIVATE ostrel_iris GTest::gtest GTest::gtest_main)
gtest_discover_tests(graph_tests DISCOVERY_TIMEOUT 60)
