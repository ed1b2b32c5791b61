#pragma once
// The core's own types that Python sees.
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/wire/StoreRef.hpp"
#include "kestrum/node/TypeList.hpp"

// StoreRef is what get_store_reference of a proxy returns; never a store element.
#define KESTRUM_TYPES(X)                                                                               \
    X(both, kestrum::BoxedPtr)                                                                         \
    X(local, kestrum::StoreRef)

KESTRUM_DECLARE_TYPES(KESTRUM_TYPES);
