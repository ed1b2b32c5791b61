# Fennic chip family: the mirel design under other names (src/chip/mireldesign): event records
# with every member reflected, their word codec and the dev kit's power measurements; the
# configuration records, their validation, register words and translation into events.
ostrel_family_library(fennic
  SOURCES Configuration.cpp ConfigurationTranslation.cpp EventCodec.cpp FennicConfigurationTypes.cpp
          FennicEventTypes.cpp FennicLayerTypes.cpp MonitorData.cpp
  LINKS kestrum_core ostrel_tolvane ostrel_util)

# The chip module on the board link, the model and its worker, and the family's graph
# nodes: they need the board link and the graph.
ostrel_family_library(fennic_chip
  SOURCES TolvaneModule.cpp FennicModel.cpp FennicNodes.cpp FennicNodeTypes.cpp
  LINKS fennic ostrel_chip ostrel_tolvane ostrel_graph)

# The dev kit (the board, its monitors and its discoverer) on the FX3 board base.
ostrel_family_library(fennic_devkit
  SOURCES FennicDevKit.cpp FennicKitTypes.cpp
  LINKS fennic_chip ostrel_board_common)
