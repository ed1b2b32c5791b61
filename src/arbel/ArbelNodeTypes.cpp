#include "arbel/ArbelNodeTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_NODE_TYPES);
KESTRUM_INSTANTIATE_TYPES(ARBEL_MODEL_TYPES);
