# Tests of the ocel128 family: the events and their words, the configuration, its
# validation and register translation, and the fixtures served to the Python tests.

# The fixture types' codecs and invokers, compiled once.
add_library(ocel128_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/Ocel128FixtureTypes.cpp)
target_include_directories(ocel128_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ocel128_fixtures PUBLIC
  ocel128
  ostrel_fixtures
)
set_target_properties(ocel128_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${CMAKE_CURRENT_LIST_DIR}/BindOcel128Fixtures.cpp LIBRARIES ocel128_fixtures)
ostrel_add_conformance(${CMAKE_CURRENT_LIST_DIR}/Ocel128FixtureConformance.cpp)

# bin/ocel128-test-server: the echo, a configuration and two event values served from a
# process of their own.
add_executable(ocel128-test-server ${CMAKE_CURRENT_LIST_DIR}/Ocel128Server.cpp)
target_link_libraries(ocel128-test-server PRIVATE ocel128_fixtures)
set_target_properties(ocel128-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(ocel128_tests
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128ChipSuitesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128ConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128EventTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128ModelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128ModuleTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128TranslationTest.cpp
)
target_include_directories(ocel128_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(ocel128_tests PRIVATE
  GTest::gtest
  GTest::gtest_main
  ocel128
)
gtest_discover_tests(ocel128_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The binder keys filed by the module's units.
add_executable(ocel128_binder_tests ${CMAKE_CURRENT_LIST_DIR}/Ocel128BinderTest.cpp)
target_link_libraries(ocel128_binder_tests PRIVATE ${OSTREL_BINDING_TEST_LIBRARIES} Python3::Python GTest::gtest GTest::gtest_main)
set_target_properties(ocel128_binder_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
# The emulated sensor's handle is bound only where the emulation is compiled.
target_compile_definitions(ocel128_binder_tests PRIVATE OCEL128_EMULATED_SENSOR=$<BOOL:${OSTREL_EMULATION}>)
gtest_discover_tests(ocel128_binder_tests DISCOVERY_TIMEOUT 60)

# The test board on an emulated board, through the whole USB road.
if(OSTREL_EMULATION)
  add_executable(ocel128_board_tests ${CMAKE_CURRENT_LIST_DIR}/Ocel128TestboardTest.cpp)
  target_include_directories(ocel128_board_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(ocel128_board_tests PRIVATE ocel128_testboard ocel128_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(ocel128_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
