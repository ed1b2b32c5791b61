# Mirel2 chip family: event records and their word codec, the configuration records,
# their validation and their translation into register and memory writes, the chip
# module on the board link, the model and its worker, the family's graph nodes, and the
# dev kit's daughter board.
add_library(mirel2 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Validation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigToEventTranslator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2Model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2Nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2EventTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2ConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2NodeTypes.cpp
)
target_link_libraries(mirel2 PUBLIC ostrel_util ostrel_graph kestrum_core ostrel_tolvane ostrel_chip)
set_target_properties(mirel2 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The dev kit's daughter board (rails, power-up, ADC readings) and its discoverer on USB.
add_library(mirel2_devkit STATIC ${CMAKE_CURRENT_LIST_DIR}/Mirel2DaughterBoard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2KitTypes.cpp)
target_link_libraries(mirel2_devkit PUBLIC mirel2 ostrel_motherboard)
set_target_properties(mirel2_devkit PROPERTIES POSITION_INDEPENDENT_CODE ON)
