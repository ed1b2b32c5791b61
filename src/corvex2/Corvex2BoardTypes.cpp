/*
 * Instantiates the listed corvex2 board types in this one translation unit.
 */
#include "corvex2/Corvex2BoardTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX2_BOARD_TYPES);
