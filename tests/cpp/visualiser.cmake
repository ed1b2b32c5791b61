# Tests of the event stream, the plot composer and the visualiser module.

# Streams vantor::Event batches from a process of its own (bin/vantor-event-streamer).
add_executable(vantor-event-streamer ${CMAKE_CURRENT_LIST_DIR}/../fixtures/EventStreamer.cpp)
target_link_libraries(vantor-event-streamer PRIVATE ostrel_stream)
set_target_properties(vantor-event-streamer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
# Counts what a receiving node takes from such a stream, in a process of its own (bin/vantor-event-counter).
add_executable(vantor-event-counter ${CMAKE_CURRENT_LIST_DIR}/../fixtures/EventCounter.cpp)
target_link_libraries(vantor-event-counter PRIVATE ostrel_stream)
set_target_properties(vantor-event-counter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_executable(stream_tests ${CMAKE_CURRENT_LIST_DIR}/StreamTest.cpp)
target_include_directories(stream_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(stream_tests PRIVATE EVENT_STREAMER="$<TARGET_FILE:vantor-event-streamer>"
  KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(stream_tests PRIVATE ostrel_stream ostrel_camera GTest::gtest GTest::gtest_main)
add_dependencies(stream_tests vantor-event-streamer)
gtest_discover_tests(stream_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The plot composer with real windows (on a private Xvfb when no display is set).
add_executable(composer_tests ${CMAKE_CURRENT_LIST_DIR}/PlotComposerTest.cpp)
target_include_directories(composer_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(composer_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(composer_tests PRIVATE ostrel_plots GTest::gtest GTest::gtest_main)
gtest_discover_tests(composer_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# Drives the visualiser's node 3 through a hub as a remote client would (bin/visualiser-driver).
add_executable(visualiser-driver ${CMAKE_CURRENT_LIST_DIR}/../fixtures/VisualiserDriver.cpp)
target_include_directories(visualiser-driver PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(visualiser-driver PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(visualiser-driver PRIVATE kestrum_core)
set_target_properties(visualiser-driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
