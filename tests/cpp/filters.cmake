# Tests of the filter nodes, converters and sinks, and of the event records they carry.
add_executable(filter_tests
  ${CMAKE_CURRENT_LIST_DIR}/EventRecordsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FunctionFilterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemberSelectTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BatchKernelsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventTypeFilterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraNodesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SinksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventFilterGraphTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ForkAwareMutexTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeReferenceTest.cpp
)
target_include_directories(filter_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(filter_tests PRIVATE ostrel_camera GTest::gtest GTest::gtest_main)
gtest_discover_tests(filter_tests DISCOVERY_TIMEOUT 60)
