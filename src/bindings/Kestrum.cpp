// Core node and store types.
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/StoreRef.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPE(kestrum::BoxedPtr);
// What get_store_reference of a proxy returns; never a store element.
KESTRUM_BIND_LOCAL_TYPE(kestrum::StoreRef);
