# The FPGA ADC and DAC modules of the board link.
add_library(ostrel_fpga_modules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/adc/Adc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dac/Dac.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FpgaModuleTypes.cpp
)
target_link_libraries(ostrel_fpga_modules PUBLIC ostrel_tolvane)
