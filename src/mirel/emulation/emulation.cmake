# The emulated chip of the mirel design behind module 2 of every 0x5BC1 board (the mirel
# and fennic dev kits) on the generic emulation: its word groups, its state and its handle.
ostrel_family_library(mirel_emulation
  SOURCES Chip.cpp ChipHandle.cpp
  LINKS ostrel_emulation kestrum_core)

# The test board's self-test module and profile, and the handles bound for the private
# submodule _emulation.
ostrel_family_library(mirel_emulation_types
  SOURCES MirelEmulationTypes.cpp TestBoard.cpp
  LINKS mirel_emulation)
