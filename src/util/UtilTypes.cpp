#include "util/UtilTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(UTIL_TYPES);
