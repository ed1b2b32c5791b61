# The emulated corvex1 board behind the camera library's emulated back end (compiled only
# with OSTREL_EMULATION), and its handle for Python.
ostrel_family_library(ostrel_corvex1_emulation
  SOURCES EmulatedCorvex1Board.cpp PluggedCorvex1Board.cpp Corvex1EmulationTypes.cpp
  LINKS ostrel_emulation ostrel_corvex1)
