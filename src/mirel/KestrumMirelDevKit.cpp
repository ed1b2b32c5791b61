/*
 * Instantiates the board types listed in the header, for their Python side.
 */
#include "mirel/KestrumMirelDevKit.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_BOARD_TYPES);
