/*
 * Instantiates the dev kit's type list, which the header declares.
 */
#include "arbel/ArbelKitTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_KIT_TYPES);
