#include "fennic/FennicEventTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_EVENT_TYPES);
