# The FPGA ADC and DAC modules of the board link, and their Python binding unit.
target_sources(ostrel_tolvane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adc/Adc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dac/Dac.cpp
)
target_sources(ostrel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../bindings/KestrumFpgaModules.cpp)
if(OSTREL_BUILD_TESTS AND OSTREL_EMULATION)
  # The test build binds the Opal Kelly fixture board, held by kestrum-opalkelly-test-server.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../../bindings/KestrumFpgaModules.cpp
                              PROPERTIES COMPILE_DEFINITIONS OSTREL_TEST_FIXTURES)
endif()
