/*
 * Compiles the event list's types once, in this unit.
 */
#include "mirel2/Mirel2EventTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2_EVENT_TYPES);
