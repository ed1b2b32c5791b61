# The emulated corvex2 FPGA of both Opal Kelly boards (compiled only with OSTREL_EMULATION).
add_library(ostrel_corvex2_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Fpga.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2FpgaHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2EmulationTypes.cpp
)
target_link_libraries(ostrel_corvex2_emulation PUBLIC ostrel_emulation ostrel_corvex2)
set_target_properties(ostrel_corvex2_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)
