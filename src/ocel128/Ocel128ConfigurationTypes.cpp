/*
 * Instantiates the types of the configuration list for the units that include its header.
 */
#include "ocel128/Ocel128ConfigurationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(OCEL128_CONFIGURATION_TYPES);
