# Tests of the arbel family: events, configuration records, validation and translation,
# the model, the neuron-state sink, and the fixtures served to the Python tests.

# The fixture types' codecs and invokers, compiled once.
add_library(arbel_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/ArbelFixtureTypes.cpp)
target_include_directories(arbel_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(arbel_fixtures PUBLIC
  arbel
  ostrel_fixtures
)
set_target_properties(arbel_fixtures PROPERTIES POSITION_INDEPENDENT_CODE ON)
ostrel_add_test_fixtures(UNITS ${CMAKE_CURRENT_LIST_DIR}/BindArbelFixtures.cpp LIBRARIES arbel_fixtures)
ostrel_add_conformance(${CMAKE_CURRENT_LIST_DIR}/ArbelFixtureConformance.cpp)

# bin/arbel-test-server: the echo, a configuration and a measurement served from a
# process of their own.
add_executable(arbel-test-server ${CMAKE_CURRENT_LIST_DIR}/ArbelServer.cpp)
target_link_libraries(arbel-test-server PRIVATE arbel_fixtures)
set_target_properties(arbel-test-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(arbel_tests
  ${CMAKE_CURRENT_LIST_DIR}/ArbelChipSuitesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelConfigurationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelEventTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelModuleTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelSpiTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelTranslationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelValidationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelModelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NeuronStateSinkTest.cpp
)
target_include_directories(arbel_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(arbel_tests PRIVATE
  GTest::gtest
  GTest::gtest_main
  arbel
)
gtest_discover_tests(arbel_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The remote rules the module's units file.
add_executable(arbel_binder_tests ${CMAKE_CURRENT_LIST_DIR}/ArbelBinderTest.cpp)
target_link_libraries(arbel_binder_tests PRIVATE ${OSTREL_BINDING_TEST_LIBRARIES} Python3::Python GTest::gtest)
set_target_properties(arbel_binder_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(arbel_binder_tests DISCOVERY_TIMEOUT 60)

# The dev kit on an emulated kit: power readings, discovery, the mother board, the model
# built on demand; and the kit served to a client node on the wire.
if(OSTREL_EMULATION)
  add_executable(arbel_devkit_tests ${CMAKE_CURRENT_LIST_DIR}/ArbelDevKitTest.cpp)
  target_include_directories(arbel_devkit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(arbel_devkit_tests PRIVATE
    GTest::gtest
    GTest::gtest_main
    arbel_devkit
    arbel_emulation
  )
  gtest_discover_tests(arbel_devkit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # The chip module over the whole USB road to the emulated dev kit and its chip.
  add_executable(arbel_emulated_tests ${CMAKE_CURRENT_LIST_DIR}/ArbelEmulatedChipTest.cpp)
  target_include_directories(arbel_emulated_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(arbel_emulated_tests PRIVATE arbel_emulation ostrel_board_common GTest::gtest
                        GTest::gtest_main)
  gtest_discover_tests(arbel_emulated_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  # The model over the same road: bring-up, configuration, readouts in the callers' numbering.
  add_executable(arbel_model_emulated_tests ${CMAKE_CURRENT_LIST_DIR}/ArbelModelEmulatedTest.cpp)
  target_include_directories(arbel_model_emulated_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(arbel_model_emulated_tests PRIVATE arbel_emulation ostrel_board_common GTest::gtest
                        GTest::gtest_main)
  gtest_discover_tests(arbel_model_emulated_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  add_executable(arbel_served_tests ${CMAKE_CURRENT_LIST_DIR}/ArbelServedTest.cpp)
  target_include_directories(arbel_served_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
  target_compile_definitions(arbel_served_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
  target_link_libraries(arbel_served_tests PRIVATE
    GTest::gtest
    GTest::gtest_main
    arbel_devkit
    arbel_emulation
    kestrum_remote
  )
  gtest_discover_tests(arbel_served_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
