#include "mirel2/emulation/Mirel2EmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2_EMULATION_TYPES);
