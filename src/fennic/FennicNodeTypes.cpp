/*
 * Expands the list of the model and its graph nodes with the instantiating macro.
 */
#include "fennic/FennicNodeTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_NODE_TYPES);
