/*
 * Instantiates the graph node list and the list of board-held objects.
 */
#include "mirel/MirelNodeTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_NODE_TYPES);
KESTRUM_INSTANTIATE_TYPES(MIREL_DEVICE_TYPES);
