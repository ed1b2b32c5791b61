# The emulated arbel chip on the generic emulation (compiled only with OSTREL_EMULATION):
# its SPI link parser, registers, memory and readout slots, and its handle, filed for the
# dev kit.
add_library(arbel_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChipHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelEmulationTypes.cpp
)
target_link_libraries(arbel_emulation PUBLIC ostrel_emulation arbel)
set_target_properties(arbel_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)
