#include "mirel2b/emulation/Mirel2bEmulationTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_EMULATION_TYPES);
