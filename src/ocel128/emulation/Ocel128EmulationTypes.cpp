/*
 * Instantiates, in this one source file, the types the header lists.
 */
#include "ocel128/emulation/Ocel128EmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(OCEL128_EMULATION_TYPES);
