# Arbel chip family: event records and supply readings, the configuration records, their
# validation and translation into register and memory writes, the SPI link and the chip
# module on the board link, the model and its worker, the graph nodes on the event
# variants and the neuron-state sink.
add_library(arbel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Spi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkDecoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NeuronStateSink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelNodeTypes.cpp
)
target_link_libraries(arbel PUBLIC
  kestrum_core
  ostrel_graph
  ostrel_util
  ostrel_tolvane
  ostrel_chip
)
set_target_properties(arbel PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The dev kit's daughter board (its ADC's readings), its discoverer on USB, and the
# named node that shows the chip's spikes to the visualiser.
add_library(arbel_devkit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ArbelDaughterBoard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelStreamNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelKitTypes.cpp
)
target_link_libraries(arbel_devkit PUBLIC
  arbel
  ostrel_motherboard
)
set_target_properties(arbel_devkit PROPERTIES POSITION_INDEPENDENT_CODE ON)
