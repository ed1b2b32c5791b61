# The emulated arbel chip on the generic emulation (compiled only with OSTREL_EMULATION):
# its SPI link parser, registers, memory and readout slots, and its handle, filed for the
# dev kit.
ostrel_family_library(arbel_emulation
  SOURCES Chip.cpp ChipHandle.cpp ArbelEmulationTypes.cpp
  LINKS ostrel_emulation arbel)
