// Pairs and arrays of the configuration records.
#include "kestrum/python/BindingUnit.hpp"
#include "util/UtilTypes.hpp"

KESTRUM_BIND_TYPES(UTIL_TYPES);
