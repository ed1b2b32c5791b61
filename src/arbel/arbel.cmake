# Arbel chip family: event records and supply readings, the configuration records, their
# validation and translation into register and memory writes, the SPI link and the chip
# module on the board link.
add_library(arbel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Spi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkDecoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneModule.cpp
)
target_link_libraries(arbel PUBLIC
  kestrum_core
  ostrel_graph
  ostrel_util
  ostrel_tolvane
  ostrel_chip
)
set_target_properties(arbel PROPERTIES POSITION_INDEPENDENT_CODE ON)
