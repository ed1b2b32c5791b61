/*
 * Instantiates the node types that the two mirel2 lists declare.
 */
#include "mirel2/Mirel2ConfigurationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2_LAYER_TYPES);
KESTRUM_INSTANTIATE_TYPES(MIREL2_CONFIGURATION_TYPES);
