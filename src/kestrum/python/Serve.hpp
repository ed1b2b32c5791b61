#pragma once
// Objects a Python program made that its own server node holds for other nodes: a
// graph, or a graph node such as a counter at the end of one, shared between the
// program and the store. Only types filed here can be served: their server-side
// invokers are made for them, and other processes have their proxy classes. A type
// list files them with `served` entries; a binding unit that binds such a list
// includes this header.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/meta/TypeName.hpp"
#include "kestrum/python/InterpreterLock.hpp"

namespace kestrum::python {

using ServeFunction = StoreRef (*)(Store&, const std::string&, pybind11::handle);

inline std::unordered_map<std::type_index, ServeFunction>& servables()
{
    static std::unordered_map<std::type_index, ServeFunction> table;
    return table;
}

// T must be held by shared pointers in Python (graph nodes and graphs are).
template <class T>
void addServable()
{
    servables()[std::type_index(typeid(T))] = [](Store& store, const std::string& name, pybind11::handle object) {
        auto shared = pybind11::cast<std::shared_ptr<T>>(object);
        const InterpreterReleased released;
        return store.insertShared<T>(name, std::move(shared));
    };
}

// The registered names of the servable types, sorted.
inline std::vector<std::string>& servableNames()
{
    static std::vector<std::string> names;
    return names;
}

// Files T from a binding unit's static initialisation.
template <class T>
bool fileServable()
{
    addServable<T>();
    auto& names = servableNames();
    const std::string name = registeredName<T>();
    names.insert(std::upper_bound(names.begin(), names.end(), name), name);
    return true;
}

// Puts the object into the store under the name. TypeError for an object of a type that
// cannot be served; a name in use raises the store's error.
inline StoreRef serveObject(Store& store, const std::string& name, pybind11::handle object)
{
    const auto* info = pybind11::detail::get_type_info(Py_TYPE(object.ptr()));
    const auto found = info ? servables().find(std::type_index(*info->cpptype)) : servables().end();
    if (found == servables().end()) {
        throw pybind11::type_error(pybind11::str(pybind11::type::of(object)).cast<std::string>() +
                                   " cannot be served: only graphs and the graph nodes filed as servable can");
    }
    return found->second(store, name, object);
}

} // namespace kestrum::python

// A served entry of a list (kestrum/node/TypeList.hpp): bound as both, and filed as servable.
#define KESTRUM_DETAIL_BIND_served(...)                                                               \
    KESTRUM_BIND_TYPE(__VA_ARGS__);                                                                   \
    [[maybe_unused]] static const bool KESTRUM_PYTHON_FLAG(__COUNTER__, __LINE__) =                   \
        ::kestrum::python::fileServable<__VA_ARGS__>()
