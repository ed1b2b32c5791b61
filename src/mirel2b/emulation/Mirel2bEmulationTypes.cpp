/*
 * Instantiates the types listed in MIREL2B_EMULATION_TYPES, in this one unit.
 */
#include "mirel2b/emulation/Mirel2bEmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_EMULATION_TYPES);
