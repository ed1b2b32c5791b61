/*
 * Instantiates, once for the program, the type support for the types CORVEX1_EMULATION_TYPES
 * lists.
 */
#include "corvex1/emulation/Corvex1EmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX1_EMULATION_TYPES);
