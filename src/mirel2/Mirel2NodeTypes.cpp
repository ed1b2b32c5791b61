/*
 * Compiles the node and device lists' types once, here.
 */
#include "mirel2/Mirel2NodeTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2_NODE_TYPES);
KESTRUM_INSTANTIATE_TYPES(MIREL2_DEVICE_TYPES);
