# Corvex2 chip family: the configuration records, their bias tables, validation and
# descriptions, the AER register contents, and the SADC channel lookup.
ostrel_family_library(ostrel_corvex2
  SOURCES Corvex2Parameter.cpp Corvex2Destination.cpp Corvex2Synapse.cpp Corvex2Neuron.cpp
          Corvex2Core.cpp Corvex2DvsInterface.cpp Corvex2Bioamps.cpp Corvex2Chip.cpp
          Corvex2Configuration.cpp SadcLookup.cpp Corvex2ConfigurationTypes.cpp
  LINKS ostrel_util kestrum_core)

# The device words, the chip model and the two Opal Kelly boards.
ostrel_family_library(ostrel_corvex2_boards
  SOURCES Corvex2DeviceWords.cpp Corvex2Model.cpp Corvex2BoardCommon.cpp Corvex2Board.cpp
          Corvex2DevBoard.cpp Corvex2Stack.cpp Corvex2BoardTypes.cpp
  LINKS ostrel_corvex2 ostrel_ok_board ostrel_device_info)
