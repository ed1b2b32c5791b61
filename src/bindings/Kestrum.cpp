// The core's own types.
#include "kestrum/node/KestrumTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(KESTRUM_TYPES);
