# Mirel chip family: event records and their word codec, the configuration records, their
# validation, register words and translation into events, on the design it shares with fennic
# (src/chip/mireldesign);
# the chip module on the board link, the model and its worker, and the family's graph nodes.
add_library(mirel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigurationTranslation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelEventTypes.cpp
)
target_link_libraries(mirel PUBLIC
  kestrum_core
  ostrel_util
)
set_target_properties(mirel PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The chip module, the model and the graph nodes: they need the board link and the graph.
add_library(mirel_chip STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelNodeTypes.cpp
)
target_link_libraries(mirel_chip PUBLIC mirel ostrel_chip ostrel_tolvane ostrel_graph)
set_target_properties(mirel_chip PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The mirel boards: the FX3 dev kit and the test board on an Opal Kelly module, and the
# lists that bind them.
add_library(mirel_boards STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MirelDevKit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestboardDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumMirelDevKit.cpp
)
target_link_libraries(mirel_boards PUBLIC mirel_chip ostrel_board_common ostrel_ok_board ostrel_fpga_modules
  ostrel_cameras ostrel_usb ostrel_device_info)
set_target_properties(mirel_boards PROPERTIES POSITION_INDEPENDENT_CODE ON)
