/*
 * Instantiates the node list and the model list separately, as declared.
 */
#include "arbel/ArbelNodeTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_NODE_TYPES);
KESTRUM_INSTANTIATE_TYPES(ARBEL_MODEL_TYPES);
