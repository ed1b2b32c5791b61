# Tests and fixtures of the Python binding layer.
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Embed)
add_executable(kestrum_python_tests cpp/PythonLayerTest.cpp)
target_link_libraries(kestrum_python_tests PRIVATE kestrum_module kestrum_python ostrel_device pybind11::embed Python3::Python GTest::gtest)
set_target_properties(kestrum_python_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(kestrum_python_tests DISCOVERY_TIMEOUT 60)

# Records of megabytes through every road, on threads with small stacks.
add_executable(large_record_tests cpp/LargeRecordTest.cpp)
target_include_directories(large_record_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(large_record_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
target_link_libraries(large_record_tests PRIVATE kestrum_python pybind11::embed Python3::Python GTest::gtest)
set_target_properties(large_record_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(large_record_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
