#include "graph/GraphTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(GRAPH_TYPES);
