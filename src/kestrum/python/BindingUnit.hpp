#pragma once
// What a binding unit includes: the registry, the local class machinery and the
// remote proxy machinery.
#include "kestrum/python/Binder.hpp"
#include "kestrum/python/Local.hpp"
#include "kestrum/python/Remote.hpp"

// One line per bound type: files its local class binder and its remote rule binder.
#define KESTRUM_BIND_TYPE(...)                                                                        \
    KESTRUM_BIND_LOCAL_TYPE(__VA_ARGS__);                                                             \
    KESTRUM_BIND_REMOTE_TYPE(__VA_ARGS__)

// A type that is a local class only (never a store element of its own).
#define KESTRUM_BIND_LOCAL_TYPE(...)                                                                  \
    KESTRUM_PYTHON_BINDING(std::string(::kestrum::python::localTypeKeyPrefix) + #__VA_ARGS__,        \
                           &::kestrum::python::Local::addType<__VA_ARGS__>)

// A type that other processes' objects are reached as, with no local class here.
#define KESTRUM_BIND_REMOTE_TYPE(...)                                                                 \
    KESTRUM_PYTHON_BINDING(std::string(::kestrum::python::remoteTypeKeyPrefix) + #__VA_ARGS__,       \
                           [](pybind11::module_&) { ::kestrum::python::Remote::addType<__VA_ARGS__>(); })
