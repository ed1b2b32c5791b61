/*
 * Compiles the kit list's types once, in this unit.
 */
#include "mirel2/Mirel2KitTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2_KIT_TYPES);
