/*
 * Instantiates the header's two record lists, with one macro call each.
 */
#include "mirel2b/Mirel2bConfigurationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_LAYER_TYPES);
KESTRUM_INSTANTIATE_TYPES(MIREL2B_CONFIGURATION_TYPES);
