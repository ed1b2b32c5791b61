#pragma once
// Binders of the classes that other classes need first (member types, bases,
// template arguments, the values a proxy takes and returns), filed by type. Each
// type's binding line files its binder, so the class of a nested type is made by
// the binder of its own unit, never instantiated again in every unit that nests it.
#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "kestrum/meta/Meta.hpp"
#include "kestrum/python/Views.hpp"

namespace kestrum::python {

namespace traits {
template <class T>
concept IsRegistered = HasStaticRegisteredName<T> || HasTemplateRegisteredName<T>;

} // namespace traits

namespace Local {
using TypeBinder = void (*)(pybind11::module_&);
bool fileTypeBinder(const std::type_info& type, TypeBinder binder);

// Makes the class of `type` unless it exists; throws std::runtime_error naming the
// type and who needs it when no binder was filed for it.
void bindFiled(pybind11::module_& module, const std::type_info& type, const std::string& name,
               const std::string& neededBy);
} // namespace Local

namespace detail {
// Adds a property to a class with the class erased, so that what each member costs is
// one call: the accessors are compiled per value type, never per member.
void addProperty(pybind11::handle cls, const std::string& name, pybind11::cpp_function getter,
                 pybind11::cpp_function setter, const char* doc);

// Adds a method of one fixed Python signature whose work is a plain function per type:
// the binding library's function machinery is compiled once, not once per type.
using SelfFunction = pybind11::object (*)(pybind11::handle self);
using SelfTextFunction = void (*)(pybind11::handle self, const std::string& text);
void addMethod(pybind11::handle cls, const char* name, SelfFunction function, const char* doc = "");
void addMethod(pybind11::handle cls, const char* name, SelfTextFunction function, const char* doc = "");

// The docstring of a record class, from what its table shows Python: its properties, and
// how the record is read, written and (`saved`: it has to_json and from_json) saved.
void documentRecord(pybind11::handle cls, const std::vector<std::string>& properties, bool madeEmpty, bool saved);

// Calls define(pybind11::arg(names[0]), ...): a function bound with its parameters' names,
// which Python shows and takes as keywords.
template <std::size_t N, class Define>
decltype(auto) withArguments(const std::array<const char*, N>& names, Define&& define)
{
    return [&]<std::size_t... J>(std::index_sequence<J...>) -> decltype(auto) {
        return define(pybind11::arg(names[J])...);
    }(std::make_index_sequence<N>{});
}

template <class T>
bool isBound()
{
    return pybind11::detail::get_type_info(typeid(T)) != nullptr;
}

// A registered type M gets its class before the class Owner that needs it; for a
// vector, its element type does. The elements of a fixed-size array get theirs from
// their own binder keys, so the order of class creation follows the keys.
template <class M, class Owner>
void bindNeeded(pybind11::module_& module)
{
    if constexpr (traits::IsRegistered<M>) {
        if (!isBound<M>()) Local::bindFiled(module, typeid(M), nameOf<M>(), nameOf<Owner>());
    } else if constexpr (traits::IsStdVector<M>::value) {
        bindNeeded<typename M::value_type, Owner>(module);
    }
}

// The same, looking into fixed-size arrays too: a proxy is made after every local
// binder has run, and needs the classes of whatever its rows carry.
template <class M, class Owner>
void bindNeededDeep(pybind11::module_& module)
{
    if constexpr (traits::IsStdArray<M>::value) bindNeededDeep<typename M::value_type, Owner>(module);
    else if constexpr (traits::IsStdVector<M>::value) bindNeededDeep<typename M::value_type, Owner>(module);
    else bindNeeded<M, Owner>(module);
}
} // namespace detail

} // namespace kestrum::python
