# Tests of the mirel2b family: the events and their word codec, the mirel2b fixtures
# and their servers, the configuration.
# The helpers, configurations and record equality the CNN pair's tests share.
set(mirel2b_cnn_dir ${PROJECT_SOURCE_DIR}/tests/families/cnn)

# The fixture types' codecs and invokers, compiled once.
add_library(mirel2b_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/Mirel2bFixtureTypes.cpp)
target_include_directories(mirel2b_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mirel2b_fixtures PUBLIC
  mirel2b
  ostrel_fixtures
)
set_target_properties(mirel2b_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${CMAKE_CURRENT_LIST_DIR}/BindMirel2bFixtures.cpp LIBRARIES mirel2b_fixtures)
ostrel_add_conformance(${CMAKE_CURRENT_LIST_DIR}/Mirel2bFixtureConformance.cpp)

# bin/mirel2b-event-test-server: the echo fixture served from a process of its own.
add_executable(mirel2b-event-test-server ${CMAKE_CURRENT_LIST_DIR}/Mirel2bEventServer.cpp)
target_link_libraries(mirel2b-event-test-server PRIVATE mirel2b_fixtures)
set_target_properties(mirel2b-event-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The events and their word codec.
add_executable(mirel2b_tests
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bEventTest.cpp
)
target_include_directories(mirel2b_tests PRIVATE ${mirel2b_cnn_dir})
target_link_libraries(mirel2b_tests PRIVATE
  GTest::gtest
  GTest::gtest_main
  mirel2b
)
gtest_discover_tests(mirel2b_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The configuration: records, equality, archive and JSON forms, validation, the register
# values of mirel2b's own fields and blocks, translation and the collection of requests.
add_executable(mirel2b_configuration_tests
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bRegistersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bTranslationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bValidationTest.cpp
)
target_include_directories(mirel2b_configuration_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${mirel2b_cnn_dir})
target_link_libraries(mirel2b_configuration_tests PRIVATE
  GTest::gtest
  GTest::gtest_main
  mirel2b_config
)
gtest_discover_tests(mirel2b_configuration_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# bin/mirel2b-test-server: the configuration fixtures served from a process of their own.
add_executable(mirel2b-test-server ${CMAKE_CURRENT_LIST_DIR}/Mirel2bServer.cpp)
target_include_directories(mirel2b-test-server PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${mirel2b_cnn_dir}
                           ${PROJECT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(mirel2b-test-server PRIVATE mirel2b_config)
set_target_properties(mirel2b-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The chip layer's suites for mirel2b: the link module and the model.
add_executable(mirel2b_chip_tests ${CMAKE_CURRENT_LIST_DIR}/Mirel2bChipSuitesTest.cpp)
target_include_directories(mirel2b_chip_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${mirel2b_cnn_dir} ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(mirel2b_chip_tests PRIVATE mirel2b_testboard GTest::gtest GTest::gtest_main)
gtest_discover_tests(mirel2b_chip_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The test board, its chip module and model on an emulated test board, through the whole USB road.
if(OSTREL_EMULATION)
  add_executable(mirel2b_board_tests ${CMAKE_CURRENT_LIST_DIR}/Mirel2bBoardTest.cpp)
  target_include_directories(mirel2b_board_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${mirel2b_cnn_dir}
                             ${PROJECT_SOURCE_DIR}/tests/cpp ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2b_board_tests PRIVATE mirel2b_testboard mirel2b_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(mirel2b_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

# The binder keys filed by the module's units, and the identities of the board's proxies.
add_executable(mirel2b_binder_tests ${CMAKE_CURRENT_LIST_DIR}/Mirel2bBinderTest.cpp)
target_link_libraries(mirel2b_binder_tests PRIVATE ${OSTREL_BINDING_TEST_LIBRARIES} Python3::Python GTest::gtest
                      GTest::gtest_main)
set_target_properties(mirel2b_binder_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(mirel2b_binder_tests DISCOVERY_TIMEOUT 60)
