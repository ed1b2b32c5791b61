# Ocel128 sensor family: event records and their word codec; configuration records,
# their validation, register rows and translation into register writes; the model and
# its worker, the family's graph nodes, and the sensor's module on the test board's link.
ostrel_family_library(ocel128
  SOURCES Configuration.cpp Event.cpp EventCodec.cpp Ocel128ConfigurationTypes.cpp
          Ocel128EventTypes.cpp Ocel128Model.cpp Ocel128NodeTypes.cpp Ocel128Nodes.cpp
          TolvaneModule.cpp Translation.cpp
  LINKS kestrum_core ostrel_chip ostrel_util)

# The sensor's FX3 test board (link, module, model, bring-up), its discoverer and the
# board's served types.
ostrel_family_library(ocel128_testboard
  SOURCES Ocel128Testboard.cpp Ocel128TestboardTypes.cpp
  LINKS ocel128 ostrel_board_common)
