# The emulated ocel128 sensor on the generic emulation (compiled only with
# OSTREL_EMULATION): its word parser and state, and its handle, filed for the test board.
ostrel_family_library(ocel128_emulation
  SOURCES Chip.cpp ChipHandle.cpp Ocel128EmulationTypes.cpp
  LINKS ostrel_emulation ocel128)
