// Core node and store types.
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPE(kestrum::BoxedPtr);
