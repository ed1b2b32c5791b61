# The emulated mirel2 chip on the generic emulation (compiled only with OSTREL_EMULATION):
# the CNN chips' emulated chip over mirel2's input words, and its handle, filed for the
# dev kit's board.
ostrel_family_library(mirel2_emulation
  SOURCES Chip.cpp ChipHandle.cpp Mirel2EmulationTypes.cpp
  LINKS ostrel_emulation mirel2)
