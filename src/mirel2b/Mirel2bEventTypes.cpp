#include "mirel2b/Mirel2bEventTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_EVENT_TYPES);
