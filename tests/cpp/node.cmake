# Tests of the store, messages, transport and nodes.

# The fixture types' codecs and invokers, compiled once for every program that uses them.
add_library(ostrel_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/../fixtures/FixtureTypes.cpp)
target_include_directories(ostrel_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
target_link_libraries(ostrel_fixtures PUBLIC ostrel_util ostrel_device ostrel_camera)

# The test build's boards that Python reaches as proxies: their lists' codecs, compiled
# once (the boards' own code is in their headers, the test board's in the module).
add_library(ostrel_board_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/../fixtures/BoardFixtureTypes.cpp)
target_include_directories(ostrel_board_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
target_link_libraries(ostrel_board_fixtures PUBLIC ostrel_device ostrel_fxtree ostrel_tolvane)
if(OSTREL_EMULATION)
  add_library(ostrel_emulated_board_fixtures STATIC
    ${CMAKE_CURRENT_LIST_DIR}/../fixtures/EmulatedBoardFixtureTypes.cpp)
  target_include_directories(ostrel_emulated_board_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
  target_link_libraries(ostrel_emulated_board_fixtures PUBLIC ostrel_emulation ostrel_opalkelly ostrel_fpga_modules
    ostrel_board_common)
endif()

# The fixture server: a separate process for tests in every language (bin/kestrum-test-server).
add_executable(kestrum-test-server ${CMAKE_CURRENT_LIST_DIR}/../fixtures/TestServer.cpp)
target_include_directories(kestrum-test-server PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
target_link_libraries(kestrum-test-server PRIVATE ostrel_fixtures)
set_target_properties(kestrum-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# A camera server's graph objects, for the proxies of camera-event nodes (bin/kestrum-graph-test-server).
add_executable(kestrum-graph-test-server ${CMAKE_CURRENT_LIST_DIR}/../fixtures/GraphServer.cpp)
target_link_libraries(kestrum-graph-test-server PRIVATE ostrel_camera)
set_target_properties(kestrum-graph-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(kestrum_node_tests
  ${CMAKE_CURRENT_LIST_DIR}/ChannelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionLossTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DispatcherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InvokerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeServiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeWorkersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableRowsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransportTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WireTest.cpp
)
target_include_directories(kestrum_node_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../fixtures
  ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(kestrum_node_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(kestrum_node_tests PRIVATE ostrel_fixtures kestrum_remote GTest::gtest GTest::gtest_main)
add_dependencies(kestrum_node_tests kestrum-test-server)
gtest_discover_tests(kestrum_node_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
