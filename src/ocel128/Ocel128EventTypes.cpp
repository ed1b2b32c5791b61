/*
 * Instantiates the types of the event list for the units that include its header.
 */
#include "ocel128/Ocel128EventTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(OCEL128_EVENT_TYPES);
