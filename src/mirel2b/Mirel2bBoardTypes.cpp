/*
 * Instantiates the proxy types that the board header's list names.
 */
#include "mirel2b/Mirel2bBoardTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_BOARD_TYPES);
