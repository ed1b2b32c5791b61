/*
 * Expands the layer record list with the instantiating macro, apart from the other configuration
 * types.
 */
#include "fennic/FennicLayerTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_LAYER_TYPES);
