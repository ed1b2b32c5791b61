# The emulated mirel chip on the generic emulation (compiled only with OSTREL_EMULATION):
# the mirel design's chip on mirel's tag and its handle, filed for the dev kit's 0x5BC1 board.
ostrel_family_library(mirel_emulation
  SOURCES Chip.cpp ChipHandle.cpp
  LINKS ostrel_emulation kestrum_core)

# The test board's self-test module and profile, and the handles bound for the private
# submodule _emulation.
ostrel_family_library(mirel_emulation_types
  SOURCES MirelEmulationTypes.cpp TestBoard.cpp
  LINKS mirel_emulation)
