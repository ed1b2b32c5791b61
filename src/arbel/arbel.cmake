# Arbel chip family: event records and supply readings, the configuration records, their
# validation and translation into register and memory writes, the model and its worker,
# the graph nodes on the event variants and the neuron-state sink.
add_library(arbel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NeuronStateSink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArbelNodeTypes.cpp
)
target_link_libraries(arbel PUBLIC
  kestrum_core
  ostrel_chip
  ostrel_graph
  ostrel_util
)
set_target_properties(arbel PROPERTIES POSITION_INDEPENDENT_CODE ON)
