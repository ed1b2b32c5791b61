#include "mirel/emulation/MirelEmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_EMULATION_TYPES);
