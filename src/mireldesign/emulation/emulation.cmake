# The emulated chip of the mirel design on the generic emulation (compiled only with
# OSTREL_EMULATION): its word groups, its state and its handle, filed for 0x5BC1 boards.
add_library(mireldesign_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChipHandle.cpp
)
target_link_libraries(mireldesign_emulation PUBLIC ostrel_emulation kestrum_core)
set_target_properties(mireldesign_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)
