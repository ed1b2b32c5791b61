#pragma once
// Enumeration values from outside (binary, JSON, Python) must name an enumerator:
// a byte of 9 in a two-valued enumeration is refused where it enters, so no object
// ever holds a value its type does not have.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "enumnames/EnumNames.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/TypeName.hpp"

namespace kestrum {

// Enumerations that are read as they come and checked where they are used (the node's
// own message commands: a call with an unknown command is still answered). Specialise
// to true next to such an enumeration.
template <class E>
struct ReadUnchecked : std::false_type {};

// True when the value names an enumerator (enumerations outside enumnames' default
// range list their values with KESTRUM_ENUM_VALUES, as their Python classes need anyway).
// An enumeration without a single named value (std::byte) is an integer type of its own:
// every value is one of its values.
template <class E>
bool namesEnumerator(E value)
{
    static_assert(std::is_enum_v<E>);
    if constexpr (ReadUnchecked<E>::value || !enumnames::hasNames<E>()) return true;
    else return !enumnames::enumName(value).empty();
}

// "value 9 names no enumerator of fixtures::Mode"
template <class E>
std::string enumValueError(E value)
{
    using U = std::underlying_type_t<E>;
    return "value " + std::to_string(+static_cast<U>(value)) + " names no enumerator of " + nameOf<E>();
}

namespace detail {
template <class T>
struct Containing {
    static constexpr bool holds = false;
};
template <class T, class A>
struct Containing<std::vector<T, A>> {
    static constexpr bool holds = true;
    using Items = std::tuple<T>;
};
template <class T, std::size_t N>
struct Containing<std::array<T, N>> {
    static constexpr bool holds = true;
    using Items = std::tuple<T>;
};
template <class T>
struct Containing<std::optional<T>> {
    static constexpr bool holds = true;
    using Items = std::tuple<T>;
};
template <class K, class V, class C, class A>
struct Containing<std::map<K, V, C, A>> {
    static constexpr bool holds = true;
    using Items = std::tuple<K, V>;
};
template <class K, class V, class H, class E, class A>
struct Containing<std::unordered_map<K, V, H, E, A>> {
    static constexpr bool holds = true;
    using Items = std::tuple<K, V>;
};
template <class A, class B>
struct Containing<std::pair<A, B>> {
    static constexpr bool holds = true;
    using Items = std::tuple<A, B>;
};
template <class... A>
struct Containing<std::variant<A...>> {
    static constexpr bool holds = true;
    using Items = std::tuple<A...>;
};
} // namespace detail

// Whether a value of M may hold an enumeration value that is checked (namesEnumerator)
// directly or in its containers: vectors, arrays, optionals, maps, pairs and variants.
// Records are not looked into: each of their members is checked where it is set.
template <class M>
constexpr bool holdsCheckedEnumerations()
{
    if constexpr (std::is_enum_v<M>) {
        return !ReadUnchecked<M>::value && enumnames::hasNames<M>();
    } else if constexpr (detail::Containing<M>::holds) {
        return []<class... I>(std::tuple<I...>*) {
            return (holdsCheckedEnumerations<std::remove_cv_t<I>>() || ...);
        }(static_cast<typename detail::Containing<M>::Items*>(nullptr));
    } else {
        return false;
    }
}

// The enumValueError of the first enumeration value in `value` (looked for as
// holdsCheckedEnumerations says) that names no enumerator; empty when there is none.
template <class M>
std::string unnamedEnumerationError(const M& value)
{
    if constexpr (!holdsCheckedEnumerations<M>()) {
        (void)value;
        return {};
    } else if constexpr (std::is_enum_v<M>) {
        return namesEnumerator(value) ? std::string() : enumValueError(value);
    } else if constexpr (requires { typename M::mapped_type; }) {
        for (const auto& [key, item] : value) {
            std::string error = unnamedEnumerationError(key);
            if (error.empty()) error = unnamedEnumerationError(item);
            if (!error.empty()) return error;
        }
        return {};
    } else if constexpr (requires { value.first; value.second; }) {
        std::string error = unnamedEnumerationError(value.first);
        return error.empty() ? unnamedEnumerationError(value.second) : error;
    } else if constexpr (requires { value.index(); value.valueless_by_exception(); }) {
        return std::visit([](const auto& alternative) { return unnamedEnumerationError(alternative); }, value);
    } else if constexpr (requires { value.has_value(); }) {
        return value ? unnamedEnumerationError(*value) : std::string();
    } else {
        for (const auto& item : value) {
            std::string error = unnamedEnumerationError(item);
            if (!error.empty()) return error;
        }
        return {};
    }
}

} // namespace kestrum
