# The emulated fennic chip on the generic emulation (compiled only with OSTREL_EMULATION):
# the mirel design's chip on fennic's tag and its handle, filed for the dev kit's board.
# Not in the module, which has the board's profile (the same ids) from mirel's emulation.
ostrel_family_library(fennic_emulation
  SOURCES Chip.cpp
  LINKS ostrel_emulation kestrum_core)
