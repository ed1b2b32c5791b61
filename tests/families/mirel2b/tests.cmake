# Tests of the mirel2b events and their word codec.
add_executable(mirel2b_tests
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bEventTest.cpp
)
target_link_libraries(mirel2b_tests PRIVATE
  GTest::gtest
  GTest::gtest_main
  mirel2b
)
gtest_discover_tests(mirel2b_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
