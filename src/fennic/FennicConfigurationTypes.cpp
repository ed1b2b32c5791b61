#include "fennic/FennicConfigurationTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_CONFIGURATION_TYPES);
