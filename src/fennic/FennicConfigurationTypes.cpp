/*
 * Feeds the header's type list to the instantiating macro, the counterpart of the header's
 * declaring one.
 */
#include "fennic/FennicConfigurationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_CONFIGURATION_TYPES);
