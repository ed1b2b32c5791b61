/*
 * Passes the EMULATION_TYPES list to the instantiation macro, matching the header's declaration.
 */
#include "emulation/EmulationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(EMULATION_TYPES);
