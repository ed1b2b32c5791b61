#pragma once
// The checks every listed type passes, written once and run over every type list:
//   KESTRUM_CONFORMANCE(Device, DEVICE_TYPES);
// in a file of its own under tests/cpp/conformance/. For each type of the list:
//   Codec       every member set to a value other than its default survives the
//               binary form and the JSON state (records and variants of records);
//   LocalClass  the Python class exists (a needed entry's once something needs it) with
//               every member as a property that reads and writes it, and every member
//               function (local, needed and both);
//   RemoteClass the proxy rule is filed and makes a proxy with every member and
//               member function (remote and both);
//   Served      a proxy writes and reads a member of an object stored in a server
//               node over ZeroMQ (both: the types this process' stores serve).
// A member type whose values cannot be changed by the rules below (a type with an
// invariant of its own) gets a specialisation of conformance::Change.
#include <gtest/gtest.h>
#include "kestrum/python/Pybind11.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "enumnames/EnumNames.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "kestrum/meta/SnakeCase.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/node/TypeList.hpp"
#include "kestrum/python/Names.hpp"
#include "kestrum/python/Remote.hpp"
#include "kestrum/python/TypeBinders.hpp"
#include "kestrum/remote/Class.hpp"
#include "util/Array.hpp"

namespace conformance {

// The ostrel module, made once by the suite's main from every binding unit linked in.
pybind11::module_& module();

// A server node and a client node connected to it, made on first use.
struct Nodes {
    kestrum::ServerNode& server;
    kestrum::ClientNode& client;
};
Nodes nodes();

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class K, class C, class A>
struct IsSet<std::set<K, C, A>> : std::true_type {};
template <class T>
struct IsTensor : std::false_type {};
template <class T, std::size_t N>
struct IsTensor<util::tensor::Array<T, N>> : std::true_type {};

// Specialise for a member type with an invariant of its own: apply(value) returns a
// valid value that differs from `value`.
template <class T>
struct Change;

template <class T>
T changed(const T& value);

// Changes every member of a record in place (a record may be too large to copy on the stack).
template <class T>
void changeInPlace(T& value);

// A key that the container does not hold yet, found by changing the default key.
template <class C>
std::optional<typename C::key_type> newKey(const C& container)
{
    typename C::key_type key{};
    for (int tries = 0; tries < 64; ++tries, key = changed(key))
        if (container.count(key) == 0) return key;
    return std::nullopt;
}

template <class T>
T changedTensor(const T& value)
{
    using E = typename T::value_type;
    std::array<util::tensor::Extents, T::rank> extents{};
    for (auto& extent : extents) extent = 2;
    if (value.dimensions == extents) extents[0] = 3;
    T out(extents);
    for (std::size_t i = 0; i < out.values.size(); ++i) out.values[i] = changed(E{});
    return out;
}

template <class T>
T changed(const T& value)
{
    if constexpr (requires { Change<T>::apply(value); }) {
        return Change<T>::apply(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return !value;
    } else if constexpr (std::is_enum_v<T>) {
        for (const auto& entry : enumnames::enumEntries<T>())
            if (entry.first != value) return entry.first;
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        return value == std::numeric_limits<T>::max() ? static_cast<T>(value - 1) : static_cast<T>(value + 1);
    } else if constexpr (std::is_floating_point_v<T>) {
        return value + static_cast<T>(1.5);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value + "x";
    } else if constexpr (IsTensor<T>::value) {
        return changedTensor(value);
    } else if constexpr (IsVector<T>::value) {
        T out = value;
        out.push_back(changed(typename T::value_type{}));
        return out;
    } else if constexpr (IsArray<T>::value) {
        T out = value;
        if constexpr (std::tuple_size_v<T> > 0) out[0] = changed(out[0]);
        return out;
    } else if constexpr (IsOptional<T>::value) {
        return value ? T{} : T{changed(typename T::value_type{})};
    } else if constexpr (IsPair<T>::value) {
        return T{changed(value.first), changed(value.second)};
    } else if constexpr (IsMap<T>::value) {
        // One entry more, its value changed from the default.
        T out = value;
        if (const auto key = newKey(out)) out.emplace(*key, changed(typename T::mapped_type{}));
        else out.clear();
        return out;
    } else if constexpr (IsSet<T>::value) {
        T out = value;
        if (const auto key = newKey(out)) out.insert(*key);
        else out.clear();
        return out;
    } else if constexpr (IsVariant<T>::value) {
        // The last alternative, every member of it changed.
        using Last = std::variant_alternative_t<std::variant_size_v<T> - 1, T>;
        const Last* current = std::get_if<Last>(&value);
        return T{std::in_place_type<Last>, changed(current ? *current : Last{})};
    } else if constexpr (kestrum::isReflected<T>) {
        T out = value;
        changeInPlace(out);
        return out;
    } else if constexpr (std::is_empty_v<T> && kestrum::HasStaticRegisteredName<T>) {
        return value; // a record without fields (a command): nothing to change
    } else {
        static_assert(sizeof(T) == 0, "no rule changes values of this type: specialise conformance::Change");
    }
}

template <class T>
void changeInPlace(T& value)
{
    if constexpr (kestrum::isReflected<T> && !IsTensor<T>::value && !requires { Change<T>::apply(value); }) {
        // A repeated row is the field of an earlier row: changed once.
        kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
            if constexpr (!std::decay_t<decltype(row)>::repeated) changeInPlace(row.ref(value));
        });
    } else if constexpr (IsArray<T>::value) {
        if constexpr (std::tuple_size_v<T> > 0) changeInPlace(value[0]);
    } else {
        value = changed(value);
    }
}

// A map key in a path.
template <class K>
std::string keyText(const K& key)
{
    if constexpr (std::is_same_v<K, std::string>) return "\"" + key + "\"";
    else if constexpr (std::is_enum_v<K>) return std::to_string(+static_cast<std::underlying_type_t<K>>(key));
    else if constexpr (std::is_arithmetic_v<K>) return std::to_string(+key);
    else return "?";
}

// Where two values differ: "" when they are equal, else the path of the first member
// that differs (records member by member through their tables).
template <class T>
std::string difference(const T& a, const T& b, const std::string& path)
{
    if constexpr (kestrum::isReflected<T> && !IsTensor<T>::value) {
        std::string found;
        kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
            if (found.empty()) found = difference(row.ref(a), row.ref(b), path + "." + row.name);
        });
        return found;
    } else if constexpr (IsVariant<T>::value) {
        if (a.index() != b.index()) return path + " (alternative)";
        return std::visit(
            [&](const auto& left) {
                using A = std::decay_t<decltype(left)>;
                return difference(left, std::get<A>(b), path);
            },
            a);
    } else if constexpr (IsMap<T>::value) {
        // Entry by entry: a key missing on either side, or the first value that differs.
        if (a.size() != b.size()) return path + " (size)";
        for (const auto& [key, left] : a) {
            const auto right = b.find(key);
            if (right == b.end()) return path + "[" + keyText(key) + "] (missing)";
            auto found = difference(left, right->second, path + "[" + keyText(key) + "]");
            if (!found.empty()) return found;
        }
        return "";
    } else if constexpr (IsSet<T>::value) {
        if (a.size() != b.size()) return path + " (size)";
        for (const auto& key : a)
            if (b.count(key) == 0) return path + "{" + keyText(key) + "} (missing)";
        return "";
    } else if constexpr ((IsVector<T>::value || IsArray<T>::value) && !std::is_same_v<T, std::vector<bool>>) {
        if (a.size() != b.size()) return path + " (size)";
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto found = difference(a[i], b[i], path + "[" + std::to_string(i) + "]");
            if (!found.empty()) return found;
        }
        return "";
    } else {
        return a == b ? "" : path;
    }
}

// Members whose changed value equals the default: the rules above cannot change them.
template <class T>
std::vector<std::string> unchangedMembers(const T& before, const T& after)
{
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
        if (difference(row.ref(before), row.ref(after), row.name).empty()) names.push_back(row.name);
    });
    return names;
}

// A changed value of T. Copies live on the heap when T is large, as a chip record is.
template <class T>
kestrum::Scratch<T> changedScratch()
{
    kestrum::Scratch<T> value;
    changeInPlace(*value);
    return value;
}

// The class bound under a registered name, walked without making submodules.
pybind11::object boundClass(const std::string& registeredName);

// A proxy of T made by its filed rule, in a scratch module, on a channel nobody reads.
pybind11::object proxyFromRule(const std::string& registeredName);

template <class T>
std::vector<std::string> functionNames()
{
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaFunctionHolder<T>::memberFuncs,
                     [&](const auto& row) { names.push_back(kestrum::snakeCase(row.name)); });
    return names;
}

template <class Entry>
class Conformance : public ::testing::Test {};

TYPED_TEST_SUITE_P(Conformance);

TYPED_TEST_P(Conformance, Codec)
{
    using T = typename TypeParam::Type;
    if constexpr (!(kestrum::isReflected<T> || IsVariant<T>::value) || !std::is_default_constructible_v<T>) {
        GTEST_SKIP() << "no member table";
    } else {
        const kestrum::Scratch<T> defaults;
        const kestrum::Scratch<T> value = changedScratch<T>();
        if constexpr (kestrum::isReflected<T>) {
            EXPECT_EQ(unchangedMembers(*defaults, *value), std::vector<std::string>{}) << "members left at their default";
        }
        kestrum::Scratch<T> fromBinary;
        kestrum::deserializeExactInto(kestrum::serializeToBuffer(*value), *fromBinary);
        EXPECT_EQ(difference(*value, *fromBinary, "binary"), "");
        kestrum::Scratch<T> fromJson;
        kestrum::loadStateFromJSON(*fromJson, kestrum::saveStateToJSON(*value));
        EXPECT_EQ(difference(*value, *fromJson, "json"), "");
    }
}

TYPED_TEST_P(Conformance, LocalClass)
{
    using T = typename TypeParam::Type;
    namespace py = pybind11;
    if constexpr (!TypeParam::local) {
        GTEST_SKIP() << "bound as a remote proxy only";
    } else {
        py::object cls = boundClass(kestrum::registeredName<T>());
        if (cls.is_none()) {
            // A needed entry's class is made when something needs it: here, the suite.
            kestrum::python::Local::bindFiled(module(), typeid(T), kestrum::registeredName<T>(), "the conformance suite");
            cls = boundClass(kestrum::registeredName<T>());
        }
        ASSERT_TRUE(py::isinstance<py::type>(cls)) << kestrum::registeredName<T>() << " is no class";
        if constexpr (std::is_enum_v<T>) {
            for (const auto& entry : enumnames::enumEntries<T>())
                EXPECT_TRUE(py::hasattr(cls, std::string(entry.second).c_str())) << entry.second;
        } else {
            for (const auto& name : functionNames<T>()) EXPECT_TRUE(py::hasattr(cls, name.c_str())) << name;
            if constexpr (kestrum::isReflected<T> && std::is_default_constructible_v<T>) {
                // Every member read from a changed value and written into a fresh one.
                const kestrum::Scratch<T> value = changedScratch<T>();
                py::object source = py::cast(*value);
                py::object target = py::cast(*kestrum::Scratch<T>{});
                kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
                    using Row = std::decay_t<decltype(row)>;
                    if constexpr (Row::access == kestrum::property::PythonAccessSpecifier::ReadWrite && !Row::repeated) {
                        const std::string name = kestrum::snakeCase(row.name);
                        ASSERT_TRUE(py::isinstance(cls.attr(name.c_str()), py::module_::import("builtins").attr("property")))
                            << name << " is no property";
                        target.attr(name.c_str()) = source.attr(name.c_str());
                        EXPECT_EQ(difference(row.ref(*value), row.ref(target.cast<const T&>()), name), "");
                    }
                });
            }
        }
    }
}

TYPED_TEST_P(Conformance, RemoteClass)
{
    using T = typename TypeParam::Type;
    namespace py = pybind11;
    if constexpr (!TypeParam::remote) {
        GTEST_SKIP() << "bound as a local class only";
    } else {
        const std::string name = kestrum::registeredName<T>();
        // The rules are filed while the module is made: a list of proxies only makes it here.
        module();
        ASSERT_EQ(kestrum::python::Remote::rules().count(name), 1u) << "no proxy rule filed for " << name;
        if constexpr (!kestrum::traits::is_property_v<T>) {
            // Looked up on the class: reading a property of the proxy would ask the server.
            const py::object proxyClass = py::type::of(proxyFromRule(name));
            kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
                EXPECT_TRUE(py::hasattr(proxyClass, kestrum::snakeCase(row.name).c_str())) << row.name;
            });
            for (const auto& function : functionNames<T>())
                EXPECT_TRUE(py::hasattr(proxyClass, function.c_str())) << function;
        }
    }
}

TYPED_TEST_P(Conformance, Served)
{
    using T = typename TypeParam::Type;
    if constexpr (TypeParam::binding != kestrum::Binding::both || !kestrum::isReflected<T> ||
                  !std::is_default_constructible_v<T>) {
        GTEST_SKIP() << "not a record that this process serves";
    } else {
        const auto [server, client] = nodes();
        const std::string element = "conformance " + kestrum::registeredName<T>();
        const kestrum::StoreRef ref = server.store().insert(element, std::make_unique<T>());
        const kestrum::remote::Class<T> proxy(client.channelHandle(), ref);
        const auto& row = std::get<0>(kestrum::MetaHolder<T>::members);
        using M = typename std::decay_t<decltype(row)>::StoredType;
        const kestrum::Scratch<M> value = changedScratch<M>();
        const auto& member = proxy.memberMap().at(row.name);
        member.template set<M>(*value);
        EXPECT_EQ(difference(*value, *member.template getBoxed<M>(), row.name), "");
        server.store().erase(ref);
    }
}

REGISTER_TYPED_TEST_SUITE_P(Conformance, Codec, LocalClass, RemoteClass, Served);

// Test names from the registered names of the types.
struct EntryName {
    template <class Entry>
    static std::string GetName(int)
    {
        std::string name = kestrum::nameOf<typename Entry::Type>();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

template <class List>
struct GTestTypes;
template <class... Entries>
struct GTestTypes<kestrum::TypeList<Entries...>> {
    using type = ::testing::Types<Entries...>;
};

} // namespace conformance

// Runs the suite over every type of LIST; NAME prefixes the tests.
#define KESTRUM_CONFORMANCE(NAME, LIST)                                                                \
    namespace conformance {                                                                            \
    INSTANTIATE_TYPED_TEST_SUITE_P(NAME, Conformance, GTestTypes<KESTRUM_TYPE_LIST(LIST)>::type, EntryName); \
    }                                                                                                  \
    static_assert(true)
