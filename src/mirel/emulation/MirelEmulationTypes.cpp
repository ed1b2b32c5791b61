#include "mirel/emulation/MirelEmulationTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_EMULATION_TYPES);
