# The emulated mirel2b chip on the generic emulation (compiled only with OSTREL_EMULATION):
# the CNN chips' emulated chip over mirel2b's input words with the DVS filter's cells,
# and its handle, filed for the test board's FX3 board.
ostrel_family_library(mirel2b_emulation
  SOURCES Chip.cpp ChipHandle.cpp Mirel2bEmulationTypes.cpp
  LINKS ostrel_emulation mirel2b)
