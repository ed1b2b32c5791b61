#include "arbel/ArbelConfigurationTypes.hpp"
#include "arbel/ArbelEventTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_EVENT_TYPES);
KESTRUM_INSTANTIATE_TYPES(ARBEL_CONFIGURATION_TYPES);
