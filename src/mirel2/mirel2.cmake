# Mirel2 chip family: event records and their word codec, the configuration records,
# their validation and their translation into register and memory writes, the chip
# module on the board link, the model and its worker, the family's graph nodes, and the
# dev kit's daughter board.
ostrel_family_library(mirel2
  SOURCES EventCodec.cpp Configuration.cpp Validation.cpp ConfigToEventTranslator.cpp
          TolvaneModule.cpp Mirel2Model.cpp Mirel2Nodes.cpp Mirel2EventTypes.cpp
          Mirel2ConfigurationTypes.cpp Mirel2NodeTypes.cpp
  LINKS ostrel_util ostrel_graph kestrum_core ostrel_tolvane ostrel_chip)

# The dev kit's daughter board (rails, power-up, ADC readings) and its discoverer on USB.
ostrel_family_library(mirel2_devkit
  SOURCES Mirel2DaughterBoard.cpp Mirel2KitTypes.cpp
  LINKS mirel2 ostrel_motherboard)
