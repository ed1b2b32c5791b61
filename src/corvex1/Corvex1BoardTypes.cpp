/*
 * Instantiates the type support for the board type list declared in the header.
 */
#include "corvex1/Corvex1BoardTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX1_BOARD_TYPES);
