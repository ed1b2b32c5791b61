/*
 * Instantiates, in this one unit, the types that MIREL2B_EVENT_TYPES lists.
 */
#include "mirel2b/Mirel2bEventTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_EVENT_TYPES);
