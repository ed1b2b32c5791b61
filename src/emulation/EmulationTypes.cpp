#include "emulation/EmulationTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(EMULATION_TYPES);
