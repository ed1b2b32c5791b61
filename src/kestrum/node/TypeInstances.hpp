#pragma once
// Compiles the record codecs and server-side invokers of a type list:
//   KESTRUM_INSTANTIATE_TYPES(DEVICE_TYPES)
// in exactly one .cpp of the family, linked wherever the family's types are used.
#include "kestrum/node/Invoker.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "kestrum/node/TypeList.hpp"

#define KESTRUM_INSTANTIATE_TYPES(LIST) LIST(KESTRUM_DETAIL_INSTANTIATE_ENTRY) static_assert(true)
#define KESTRUM_DETAIL_INSTANTIATE_ENTRY(BINDING, ...)                                                 \
    template struct ::kestrum::RecordCodec<__VA_ARGS__>;                                               \
    KESTRUM_DETAIL_SERVED_##BINDING(, __VA_ARGS__)
