# Tests of the generic chip layer on a small family of the tests' own.
add_executable(chip_layer_tests ${CMAKE_CURRENT_LIST_DIR}/ChipLayerTest.cpp)
target_include_directories(chip_layer_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(chip_layer_tests PRIVATE ostrel_chip GTest::gtest GTest::gtest_main)
gtest_discover_tests(chip_layer_tests DISCOVERY_TIMEOUT 60)
