/*
 * Instantiates the types of the test board list for the units that include its header.
 */
#include "ocel128/Ocel128TestboardTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(OCEL128_TESTBOARD_TYPES);
