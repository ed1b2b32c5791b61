#pragma once
// What the Python side of remote proxies is built on: the class names of proxy and
// property-holder classes, and the holder of a property value reached through a method.
// Nothing here needs pybind11.
#include <string>
#include <utility>

#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/TypeName.hpp"
#include "kestrum/remote/Member.hpp"

namespace kestrum::python {

// "__Remote__<registered name>__"
template <class T>
std::string remoteClassName()
{
    return "__Remote__" + registeredName<T>() + "__";
}

// "__Remote__Property__<snake-cased type text>__"
template <class T>
std::string remotePropertyName()
{
    return "__Remote__Property__" + snakeCase(shownTypeText<T>()) + "__";
}

// Holds the member that stands for one whole property value of type T.
template <class T>
struct Property {
    remote::Member member;

    T get() const { return member.get<T>(); }
    void set(const T& value) const { member.set<T>(value); }
};

} // namespace kestrum::python
