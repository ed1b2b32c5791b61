# Fennic chip family: the mirel design under other names (src/chip/mireldesign): event records
# with every member reflected, their word codec and the dev kit's power measurements; the
# configuration records, their validation, register words and translation into events.
add_library(fennic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigurationTranslation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicEventTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicLayerTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonitorData.cpp
)
target_link_libraries(fennic PUBLIC
  kestrum_core
  ostrel_tolvane
  ostrel_util
)
set_target_properties(fennic PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The chip module on the board link, the model and its worker, and the family's graph
# nodes: they need the board link and the graph.
add_library(fennic_chip STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicNodeTypes.cpp
)
target_link_libraries(fennic_chip PUBLIC fennic ostrel_chip ostrel_tolvane ostrel_graph)
set_target_properties(fennic_chip PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The dev kit (the board, its monitors and its discoverer) on the FX3 board base.
add_library(fennic_devkit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FennicDevKit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicKitTypes.cpp
)
target_link_libraries(fennic_devkit PUBLIC fennic_chip ostrel_board_common)
set_target_properties(fennic_devkit PROPERTIES POSITION_INDEPENDENT_CODE ON)
