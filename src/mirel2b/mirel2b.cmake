# Mirel2b chip family: event records and their word codec.
ostrel_family_library(mirel2b
  SOURCES EventCodec.cpp Mirel2bEventTypes.cpp
  LINKS kestrum_core ostrel_chip ostrel_util)

# The configuration records, their validation, register values and translation into
# events, and the collection of the requests the chip answers.
ostrel_family_library(mirel2b_config
  SOURCES ConfigToEventTranslator.cpp Configuration.cpp Mirel2bConfigurationTypes.cpp Validation.cpp
  LINKS kestrum_core mirel2b ostrel_chip ostrel_util)

# The chip module on the board link, the model and its worker, the family's graph
# nodes, and the test board with its rails.
ostrel_family_library(mirel2b_testboard
  SOURCES Mirel2bBoardTypes.cpp Mirel2bModel.cpp Mirel2bNodeTypes.cpp Mirel2bTestboard.cpp
          TolvaneModule.cpp
  LINKS mirel2b_config ostrel_board_common ostrel_chip ostrel_graph)
