/*
 * Instantiates the types of the emulation list for the binding code.
 */
#include "corvex2/emulation/Corvex2EmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX2_EMULATION_TYPES);
