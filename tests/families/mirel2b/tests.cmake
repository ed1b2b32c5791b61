# Tests of the mirel2b events and their word codec; the mirel2b fixtures and their server.

# The fixture types' codecs and invokers, compiled once.
add_library(mirel2b_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/Mirel2bFixtureTypes.cpp)
target_include_directories(mirel2b_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mirel2b_fixtures PUBLIC
  mirel2b
  ostrel_fixtures
)
set_target_properties(mirel2b_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${CMAKE_CURRENT_LIST_DIR}/BindMirel2bFixtures.cpp LIBRARIES mirel2b_fixtures)

# bin/mirel2b-event-test-server: the echo fixture served from a process of its own.
add_executable(mirel2b-event-test-server ${CMAKE_CURRENT_LIST_DIR}/Mirel2bEventServer.cpp)
target_link_libraries(mirel2b-event-test-server PRIVATE mirel2b_fixtures)
set_target_properties(mirel2b-event-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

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
