/*
 * Instantiates the variants and records of the event list in the header.
 */
#include "mirel/MirelEventTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_EVENT_TYPES);
