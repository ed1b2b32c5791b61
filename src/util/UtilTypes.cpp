/*
 * Instantiates the types listed in UTIL_TYPES, in this one source file.
 */
#include "util/UtilTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(UTIL_TYPES);
