# The emulated corvex2 FPGA of both Opal Kelly boards (compiled only with OSTREL_EMULATION).
ostrel_family_library(ostrel_corvex2_emulation
  SOURCES Corvex2Fpga.cpp Corvex2FpgaHandle.cpp Corvex2EmulationTypes.cpp
  LINKS ostrel_emulation ostrel_corvex2)
