#include "mirel/KestrumMirelDevKit.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL_BOARD_TYPES);
