# The generic chip layer: a family's device, its link module, its model and its graph
# nodes as templates over the family's traits; each family instantiates them once in its
# own library.
add_library(ostrel_chip INTERFACE)
target_link_libraries(ostrel_chip INTERFACE ostrel_tolvane ostrel_graph kestrum_core)
