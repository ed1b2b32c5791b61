# The conformance suite over every type list: a family's lists in a file of its own under conformance/,
# linked with every binding unit of the module.
add_executable(conformance_tests
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Mirel2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Mirel2Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Tolvane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conformance/Inivation.cpp
)
set(conformance_lists Kestrum Util Device Camera Corvex1 Graph Fixture RowFixture ServerFixture BoardFixture
  Mirel2Events Mirel2Layers Mirel2Configuration Mirel2Nodes Mirel2Devices Mirel2Kit Tolvane FpgaModules Inivation)
if(OSTREL_EMULATION)
  target_sources(conformance_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/conformance/Emulation.cpp)
  list(APPEND conformance_lists Emulation Mirel2Emulation EmulatedBoardFixture)
endif()
target_include_directories(conformance_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/conformance)
target_link_libraries(conformance_tests PRIVATE ostrel_bindings pybind11::embed Python3::Python GTest::gtest)
target_compile_definitions(conformance_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
set_target_properties(conformance_tests PROPERTIES CXX_VISIBILITY_PRESET hidden)
# One test process per list: the module is made once per process.
foreach(list ${conformance_lists})
  add_test(NAME conformance.${list} COMMAND conformance_tests --gtest_filter=${list}/*)
  set_tests_properties(conformance.${list} PROPERTIES TIMEOUT 300)
endforeach()
