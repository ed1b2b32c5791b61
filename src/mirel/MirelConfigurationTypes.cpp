/*
 * Instantiates both configuration lists of the header, each by a line of its own.
 */
#include "mirel/MirelConfigurationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_LAYER_TYPES);
KESTRUM_INSTANTIATE_TYPES(MIREL_CONFIGURATION_TYPES);
