#include "mirel/MirelEventTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_EVENT_TYPES);
