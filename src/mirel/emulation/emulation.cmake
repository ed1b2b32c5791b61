# The emulated chip of the mirel design behind module 2 of every 0x5BC1 board (the mirel
# and fennic dev kits) on the generic emulation: its word groups, its state and its handle.
add_library(mirel_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChipHandle.cpp
)
target_link_libraries(mirel_emulation PUBLIC ostrel_emulation kestrum_core)
set_target_properties(mirel_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The test board's self-test module and profile, and the handles bound for the private
# submodule _emulation.
add_library(mirel_emulation_types STATIC ${CMAKE_CURRENT_LIST_DIR}/MirelEmulationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestBoard.cpp)
target_link_libraries(mirel_emulation_types PUBLIC mirel_emulation)
set_target_properties(mirel_emulation_types PROPERTIES POSITION_INDEPENDENT_CODE ON)
