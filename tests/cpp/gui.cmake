# Tests of the GUI window and of our visualisation library. They open real
# windows: on an X display when one is set, otherwise on a private Xvfb.
add_executable(gui_tests
  ${CMAKE_CURRENT_LIST_DIR}/VantorEventTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuiWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ActivityPlotTest.cpp
)
target_include_directories(gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(gui_tests PRIVATE OSTREL_TEST_OUTPUT_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(gui_tests PRIVATE ostrel_gui vantor GTest::gtest GTest::gtest_main)
gtest_discover_tests(gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
