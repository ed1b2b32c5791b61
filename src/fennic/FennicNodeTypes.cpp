#include "fennic/FennicNodeTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_NODE_TYPES);
