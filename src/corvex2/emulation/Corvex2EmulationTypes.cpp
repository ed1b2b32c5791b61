#include "corvex2/emulation/Corvex2EmulationTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX2_EMULATION_TYPES);
