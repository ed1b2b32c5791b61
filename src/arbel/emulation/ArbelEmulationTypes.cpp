/*
 * Instantiates the type list that the header declares for _emulation.
 */
#include "arbel/emulation/ArbelEmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_EMULATION_TYPES);
