/*
 * Expands the dev kit's type list with the instantiating macro, once for the program.
 */
#include "fennic/FennicKitTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_KIT_TYPES);
