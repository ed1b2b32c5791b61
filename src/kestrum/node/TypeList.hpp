#pragma once
// Type lists: each family (and the core) declares the types Python sees once, in one
// list in its own directory, and the list drives everything made per type:
//
//   #define DEVICE_TYPES(X)                \
//       X(both, device::DeviceInfo)        \
//       X(local, device::Settings)         \
//       X(remote, device::BoardServer)
//   KESTRUM_DECLARE_TYPES(DEVICE_TYPES)     // in the list's header, after the list
//   KESTRUM_INSTANTIATE_TYPES(DEVICE_TYPES) // in one .cpp of the family (kestrum/node/TypeInstances.hpp)
//   KESTRUM_BIND_TYPES(DEVICE_TYPES)        // in its binding unit (kestrum/python/BindingUnit.hpp)
//
// both: a local Python class and a remote proxy, served by this process' stores;
// local: a local class only (values, graph objects made in Python);
// needed: a local class with no binder key of its own, made where a type that holds it
// needs it (the alternatives of a variant whose binder makes their classes);
// remote: a proxy only, of objects that another process serves; served: as both, and a
// program may hand its own objects to its node for others (kestrum/python/Serve.hpp).
//
// The record codecs and the server-side invokers of the listed types are compiled
// once, where the list is instantiated; every unit that includes the list's header
// uses those. Binding units stay at about 30 types: a larger family splits its types
// into several lists, one per binding unit.
#include <cstddef>
#include <iosfwd>

#include "kestrum/wire/Codec.hpp"
#include "kestrum/node/InvokerDeclaration.hpp"

namespace kestrum {

enum class Binding { both, local, remote };

// One entry of a list.
template <Binding B, class T>
struct Bound {
    using Type = T;
    static constexpr Binding binding = B;
    static constexpr bool local = B != Binding::remote;
    static constexpr bool remote = B != Binding::local;
};

template <class... Entries>
struct TypeList {
    static constexpr std::size_t size = sizeof...(Entries);
};

namespace detail {
template <class First, class... Entries>
struct ListAfterFirst {
    using type = TypeList<Entries...>;
};
} // namespace detail

} // namespace kestrum

// The list as a C++ type: kestrum::TypeList<kestrum::Bound<binding, T>...>.
#define KESTRUM_TYPE_LIST(LIST) typename ::kestrum::detail::ListAfterFirst<void LIST(KESTRUM_DETAIL_LIST_ENTRY)>::type
#define KESTRUM_DETAIL_LIST_ENTRY(BINDING, ...) , ::kestrum::Bound<KESTRUM_DETAIL_BINDING_##BINDING, __VA_ARGS__>

// Extern declarations of what KESTRUM_INSTANTIATE_TYPES compiles.
#define KESTRUM_DECLARE_TYPES(LIST) LIST(KESTRUM_DETAIL_DECLARE_ENTRY) static_assert(true)
#define KESTRUM_DETAIL_DECLARE_ENTRY(BINDING, ...)                                                     \
    extern template struct ::kestrum::RecordCodec<__VA_ARGS__>;                                        \
    KESTRUM_DETAIL_SERVED_##BINDING(extern, __VA_ARGS__)

// Objects of `both` types are served by this process' stores; the others are not.
#define KESTRUM_DETAIL_SERVED_both(PREFIX, ...)                                                         \
    PREFIX template void ::kestrum::invoker::apply<__VA_ARGS__>(::kestrum::MessageChannel&, __VA_ARGS__&, \
                                                                 const ::kestrum::messages::Header&,     \
                                                                 std::istream&, std::size_t);
#define KESTRUM_DETAIL_SERVED_local(PREFIX, ...)
#define KESTRUM_DETAIL_SERVED_needed(PREFIX, ...)
#define KESTRUM_DETAIL_SERVED_remote(PREFIX, ...)
#define KESTRUM_DETAIL_SERVED_served(PREFIX, ...) KESTRUM_DETAIL_SERVED_both(PREFIX, __VA_ARGS__)
// An entry's type may hold commas: it is the last argument. A served entry is a both entry.
#define KESTRUM_DETAIL_BINDING_both ::kestrum::Binding::both
#define KESTRUM_DETAIL_BINDING_local ::kestrum::Binding::local
#define KESTRUM_DETAIL_BINDING_needed ::kestrum::Binding::local
#define KESTRUM_DETAIL_BINDING_remote ::kestrum::Binding::remote
#define KESTRUM_DETAIL_BINDING_served ::kestrum::Binding::both
