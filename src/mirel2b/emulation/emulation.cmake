# The emulated mirel2b chip on the generic emulation (compiled only with OSTREL_EMULATION):
# its word parser and state, and its handle, filed for the test board's FX3 board.
add_library(mirel2b_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChipHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bEmulationTypes.cpp
)
target_link_libraries(mirel2b_emulation PUBLIC ostrel_emulation mirel2b)
set_target_properties(mirel2b_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)
