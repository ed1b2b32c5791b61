# Tests and fixtures of the Python binding layer.
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Embed)
add_executable(kestrum_python_tests cpp/PythonLayerTest.cpp)
target_link_libraries(kestrum_python_tests PRIVATE kestrum_python ostrel_device pybind11::embed Python3::Python GTest::gtest)
set_target_properties(kestrum_python_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
gtest_discover_tests(kestrum_python_tests DISCOVERY_TIMEOUT 60)
