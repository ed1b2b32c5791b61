#pragma once
// What a binding unit includes: the registry, the local class machinery and the
// remote proxy machinery.
#include "kestrum/node/TypeList.hpp"
#include "kestrum/python/Binder.hpp"
#include "kestrum/python/Local.hpp"
#include "kestrum/python/Remote.hpp"

// Binds every type of a list (kestrum/node/TypeList.hpp), each as its entry says: one line
// per binding unit.
#define KESTRUM_BIND_TYPES(LIST) LIST(KESTRUM_DETAIL_BIND_ENTRY) static_assert(true)
#define KESTRUM_DETAIL_BIND_ENTRY(BINDING, ...) KESTRUM_DETAIL_BIND_##BINDING(__VA_ARGS__);
#define KESTRUM_DETAIL_BIND_both(...) KESTRUM_BIND_TYPE(__VA_ARGS__)
#define KESTRUM_DETAIL_BIND_local(...) KESTRUM_BIND_LOCAL_TYPE(__VA_ARGS__)
#define KESTRUM_DETAIL_BIND_needed(...) KESTRUM_BIND_NEEDED_TYPE(__VA_ARGS__)
#define KESTRUM_DETAIL_BIND_remote(...) KESTRUM_BIND_REMOTE_TYPE(__VA_ARGS__)

// One line per bound type: files its local class binder and its remote rule binder.
#define KESTRUM_BIND_TYPE(...)                                                                        \
    KESTRUM_BIND_LOCAL_TYPE(__VA_ARGS__);                                                             \
    KESTRUM_BIND_REMOTE_TYPE(__VA_ARGS__)

// A type that is a local class only (never a store element of its own). Its binder is
// also filed by type, for the classes that need it first (kestrum/python/Local.hpp).
#define KESTRUM_BIND_LOCAL_TYPE(...)                                                                  \
    KESTRUM_PYTHON_BINDING(std::string(::kestrum::python::localTypeKeyPrefix) + #__VA_ARGS__,        \
                           &::kestrum::python::Local::addType<__VA_ARGS__>);                          \
    [[maybe_unused]] static const bool KESTRUM_PYTHON_FLAG(__COUNTER__, __LINE__) =                   \
        ::kestrum::python::Local::fileTypeBinder(typeid(__VA_ARGS__), &::kestrum::python::Local::addType<__VA_ARGS__>)

// A type Python sees only through the types that hold it (the alternatives of a bound
// variant, say): filed by type only, its class is made where one of them needs it.
#define KESTRUM_BIND_NEEDED_TYPE(...)                                                                 \
    [[maybe_unused]] static const bool KESTRUM_PYTHON_FLAG(__COUNTER__, __LINE__) =                   \
        ::kestrum::python::Local::fileTypeBinder(typeid(__VA_ARGS__), &::kestrum::python::Local::addType<__VA_ARGS__>)

// A type that other processes' objects are reached as, with no local class here.
#define KESTRUM_BIND_REMOTE_TYPE(...)                                                                 \
    KESTRUM_PYTHON_BINDING(std::string(::kestrum::python::remoteTypeKeyPrefix) + #__VA_ARGS__,       \
                           &::kestrum::python::Remote::addType<__VA_ARGS__>)
