# Ocel128 sensor family: event records and their word codec; configuration records,
# their validation, register rows and translation into register writes; the model and
# its worker, the family's graph nodes, and the sensor's module on the test board's link.
add_library(ocel128 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128ConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128EventTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128Model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128NodeTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128Nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Translation.cpp
)
target_link_libraries(ocel128 PUBLIC
  kestrum_core
  ostrel_chip
  ostrel_util
)
set_target_properties(ocel128 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The sensor's FX3 test board (link, module, model, bring-up), its discoverer and the
# board's served types.
add_library(ocel128_testboard STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128Testboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ocel128TestboardTypes.cpp
)
target_link_libraries(ocel128_testboard PUBLIC ocel128 ostrel_board_common)
set_target_properties(ocel128_testboard PROPERTIES POSITION_INDEPENDENT_CODE ON)
