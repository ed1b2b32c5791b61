# The emulated mirel2 chip on the generic emulation (compiled only with OSTREL_EMULATION):
# its word parser and state, its records, and its handle, filed for the dev kit's board.
add_library(mirel2_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChipHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2EmulationTypes.cpp
)
target_link_libraries(mirel2_emulation PUBLIC ostrel_emulation mirel2)
set_target_properties(mirel2_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)
