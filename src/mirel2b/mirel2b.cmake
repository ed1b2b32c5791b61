# Mirel2b chip family: event records and their word codec.
add_library(mirel2b STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bEventTypes.cpp
)
target_link_libraries(mirel2b PUBLIC
  kestrum_core
  ostrel_chip
  ostrel_util
)
set_target_properties(mirel2b PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The configuration records, their validation, register values and translation into
# events, and the collection of the requests the chip answers.
add_library(mirel2b_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConfigToEventTranslator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Validation.cpp
)
target_link_libraries(mirel2b_config PUBLIC
  kestrum_core
  mirel2b
  ostrel_chip
  ostrel_util
)
set_target_properties(mirel2b_config PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The chip module on the board link, the model and its worker, the family's graph
# nodes, and the test board with its rails.
add_library(mirel2b_testboard STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bBoardTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bNodeTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bTestboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneModule.cpp
)
target_link_libraries(mirel2b_testboard PUBLIC
  mirel2b_config
  ostrel_board_common
  ostrel_chip
  ostrel_graph
)
set_target_properties(mirel2b_testboard PROPERTIES POSITION_INDEPENDENT_CODE ON)
