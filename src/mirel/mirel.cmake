# Mirel chip family: event records and their word codec, the configuration records, their
# validation, register words and translation into events, on the design it shares with fennic
# (src/chip/mireldesign);
# the chip module on the board link, the model and its worker, and the family's graph nodes.
ostrel_family_library(mirel
  SOURCES Configuration.cpp ConfigurationTranslation.cpp EventCodec.cpp MirelConfigurationTypes.cpp
          MirelEventTypes.cpp
  LINKS kestrum_core ostrel_util)

# The chip module, the model and the graph nodes: they need the board link and the graph.
ostrel_family_library(mirel_chip
  SOURCES TolvaneModule.cpp MirelModel.cpp MirelNodes.cpp MirelNodeTypes.cpp
  LINKS mirel ostrel_chip ostrel_tolvane ostrel_graph)

# The mirel boards: the FX3 dev kit and the test board on an Opal Kelly module, and the
# lists that bind them.
ostrel_family_library(mirel_boards
  SOURCES MirelDevKit.cpp TestboardDriver.cpp KestrumMirelDevKit.cpp
  LINKS mirel_chip ostrel_board_common ostrel_ok_board ostrel_fpga_modules ostrel_cameras ostrel_usb
        ostrel_device_info)
