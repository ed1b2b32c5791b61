# The conformance suite over every type list: one file per list under conformance/,
# linked with every binding unit of the module.
add_executable(conformance_tests
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Kestrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Corvex1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/ServerFixture.cpp
)
target_include_directories(conformance_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/conformance)
target_link_libraries(conformance_tests PRIVATE ostrel_bindings pybind11::embed Python3::Python GTest::gtest)
target_compile_definitions(conformance_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
set_target_properties(conformance_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
# One test process per list: the module is made once per process.
foreach(list Kestrum Util Device Camera Corvex1 Graph Fixture ServerFixture)
  add_test(NAME conformance.${list} COMMAND conformance_tests --gtest_filter=${list}/*)
  set_tests_properties(conformance.${list} PROPERTIES TIMEOUT 300)
endforeach()
