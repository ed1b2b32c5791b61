# The emulated ocel128 sensor on the generic emulation (compiled only with
# OSTREL_EMULATION): its word parser and state, and its handle, filed for the test board.
add_library(ocel128_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChipHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128EmulationTypes.cpp
)
target_link_libraries(ocel128_emulation PUBLIC ostrel_emulation ocel128)
set_target_properties(ocel128_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)
