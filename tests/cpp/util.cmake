# Tests of the shared value types and the bounded reader of files.
add_executable(util_tests
  ${CMAKE_CURRENT_LIST_DIR}/ArrayTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArrayArchiveTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Vec2Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ValidatorsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegularFileTest.cpp
)
target_link_libraries(util_tests PRIVATE ostrel_util GTest::gtest GTest::gtest_main)
gtest_discover_tests(util_tests DISCOVERY_TIMEOUT 60)
