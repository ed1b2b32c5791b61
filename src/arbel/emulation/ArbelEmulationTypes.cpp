#include "arbel/emulation/ArbelEmulationTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_EMULATION_TYPES);
