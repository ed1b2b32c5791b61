/*
 * Instantiates, in this one unit, the types that MIREL2B_NODE_TYPES lists.
 */
#include "mirel2b/Mirel2bNodeTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_NODE_TYPES);
