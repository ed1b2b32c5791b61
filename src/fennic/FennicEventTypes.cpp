/*
 * Expands the event type list once with the instantiating macro, in a unit of its own.
 */
#include "fennic/FennicEventTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_EVENT_TYPES);
