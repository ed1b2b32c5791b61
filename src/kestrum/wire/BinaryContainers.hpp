#pragma once
// Reading containers from the binary archive without trusting their counts.
//
// A count is checked against the least number of bytes its elements take on the wire
// (an element's fixed size for numbers, enumerations and records of them; a string or
// a container at least its 8-byte count; one byte for anything else), so a lying count
// fails before anything is allocated. Vectors of numbers are built from their bytes in
// one block; vectors of elements of a fixed size are sized up front (their count is
// exact); containers of variable-size elements grow as their elements are read, so the
// memory they take follows the bytes that really came.
//
// These loads replace cereal's own for the binary input archive only (they are more
// specialised); writing and JSON keep cereal's forms. Included by
// kestrum/wire/Serialization.hpp after the cereal type headers.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kestrum/wire/BinaryArchive.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/meta/Meta.hpp"

namespace kestrum::wire {

// Least bytes a value of a type takes in the binary archive, and whether it always takes
// exactly that many. Reflected records are counted member by member, as their
// reflection-driven serialization writes them.
struct Extent {
    std::uint64_t least;
    bool fixed;
};

template <class T>
constexpr Extent extentOf();

namespace detail {
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsProduct : std::false_type {};
template <class... T>
struct IsProduct<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct IsProduct<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Strings and the standard containers write a u64 count first.
template <class T>
struct IsCounted : std::false_type {};
template <class C, class Tr, class A>
struct IsCounted<std::basic_string<C, Tr, A>> : std::true_type {};
template <class T, class A>
struct IsCounted<std::vector<T, A>> : std::true_type {};
template <class K, class V, class C, class A>
struct IsCounted<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsCounted<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class K, class C, class A>
struct IsCounted<std::set<K, C, A>> : std::true_type {};

constexpr Extent sum(std::initializer_list<Extent> parts)
{
    Extent out{0, true};
    for (const auto& part : parts) {
        out.least += part.least;
        out.fixed = out.fixed && part.fixed;
    }
    return out;
}

template <class T, std::size_t... I>
constexpr Extent productExtent(std::index_sequence<I...>)
{
    return sum({extentOf<std::tuple_element_t<I, T>>()...});
}

template <class... T>
constexpr Extent variantExtent(std::variant<T...>*)
{
    const std::uint64_t least = std::min({extentOf<T>().least...});
    return {4 + least, false};
}

template <class T>
constexpr Extent recordExtent()
{
    return std::apply(
        [](const auto&... member) {
            return sum({extentOf<typename std::decay_t<decltype(member)>::StoredType>()...});
        },
        MetaHolder<T>::members);
}
} // namespace detail

template <class T>
constexpr Extent extentOf()
{
    if constexpr (std::is_arithmetic_v<T>) return {sizeof(T), true};
    else if constexpr (std::is_enum_v<T>) return {sizeof(std::underlying_type_t<T>), true};
    else if constexpr (detail::IsStdArray<T>::value) {
        constexpr Extent element = extentOf<typename T::value_type>();
        return {element.least * std::tuple_size_v<T>, element.fixed};
    } else if constexpr (detail::IsProduct<T>::value) {
        return detail::productExtent<T>(std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (detail::IsVariant<T>::value) {
        return detail::variantExtent(static_cast<T*>(nullptr));
    } else if constexpr (detail::IsOptional<T>::value) {
        return {1, false};
    } else if constexpr (detail::IsCounted<T>::value) {
        return {8, false};
    } else if constexpr (isReflected<T>) {
        return detail::recordExtent<T>();
    } else {
        return {1, false}; // a form of its own: at least one byte
    }
}

// Bytes a value takes in the binary archive, so a writer can take its memory at once. Values
// of a fixed size are counted from their type alone; others are walked down to the parts
// whose size their type fixes. A hint only: a form of its own counts as its least size.
template <class T>
std::uint64_t sizeOf(const T& value)
{
    constexpr Extent extent = extentOf<T>();
    if constexpr (extent.fixed) {
        return extent.least;
    } else if constexpr (detail::IsStdArray<T>::value) {
        std::uint64_t total = 0;
        for (const auto& element : value) total += sizeOf(element);
        return total;
    } else if constexpr (detail::IsProduct<T>::value) {
        return std::apply([](const auto&... part) { return (std::uint64_t{0} + ... + sizeOf(part)); }, value);
    } else if constexpr (detail::IsVariant<T>::value) {
        return 4 + std::visit([](const auto& alternative) { return sizeOf(alternative); }, value);
    } else if constexpr (detail::IsOptional<T>::value) {
        return 1 + (value ? sizeOf(*value) : 0);
    } else if constexpr (detail::IsCounted<T>::value) {
        using Element = typename T::value_type;
        if constexpr (std::is_arithmetic_v<Element>) {
            return 8 + value.size() * sizeof(Element);
        } else if constexpr (extentOf<Element>().fixed) {
            return 8 + value.size() * extentOf<Element>().least;
        } else {
            std::uint64_t total = 8;
            for (const auto& element : value) total += sizeOf(element);
            return total;
        }
    } else if constexpr (isReflected<T>) {
        std::uint64_t total = 0;
        forEach(MetaHolder<T>::members, [&](const auto& member) { total += sizeOf(member.ref(value)); });
        return total;
    } else {
        return extent.least;
    }
}

template <class Archive>
inline constexpr bool isBinaryArchive =
    std::is_same_v<Archive, cereal::ComposableOutput> || std::is_same_v<Archive, cereal::ComposableInput>;

// One member of a record: numbers and enumerations straight to or from the bytes, in the
// forms the archive's own functions give them (bool bytes and enumeration values checked);
// anything else through the archive.
template <class T>
void member(cereal::ComposableOutput& ar, const T& value)
{
    if constexpr (std::is_arithmetic_v<T>) {
        ar.template saveBinary<sizeof(T)>(&value, sizeof(T));
    } else if constexpr (std::is_enum_v<T>) {
        const auto raw = static_cast<std::underlying_type_t<T>>(value);
        ar.template saveBinary<sizeof(raw)>(&raw, sizeof(raw));
    } else {
        ar(value);
    }
}

template <class T>
void member(cereal::ComposableInput& ar, T& value)
{
    if constexpr (std::is_arithmetic_v<T>) {
        cereal::CEREAL_LOAD_FUNCTION_NAME(ar, value);
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw{};
        ar.template loadBinary<sizeof(raw)>(&raw, sizeof(raw));
        cereal::CEREAL_LOAD_MINIMAL_FUNCTION_NAME(ar, value, raw);
    } else {
        ar(value);
    }
}

// Vectors of fixed-size elements reserve their whole (checked) count at once; others
// start with about this many bytes and grow as their elements arrive.
inline constexpr std::size_t firstReservationBytes = 64 * 1024;

} // namespace kestrum::wire

namespace cereal {

template <class T, class A>
void CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, std::vector<T, A>& vector)
{
    constexpr auto element = kestrum::wire::extentOf<T>();
    const std::uint64_t count = ar.loadCount(element.least);
    if constexpr (std::is_arithmetic_v<T>) {
        ar.loadArithmeticVector(vector, count);
    } else if constexpr (element.fixed) {
        vector.resize(static_cast<std::size_t>(count));
        for (auto& value : vector) ar(value);
    } else {
        vector.clear();
        vector.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(count, std::max<std::size_t>(1, kestrum::wire::firstReservationBytes / sizeof(T)))));
        for (std::uint64_t i = 0; i < count; ++i) ar(vector.emplace_back());
    }
}

// One byte per element, each 0 or 1, moved in blocks rather than one call per element.
template <class A>
void CEREAL_SAVE_FUNCTION_NAME(ComposableOutput& ar, const std::vector<bool, A>& vector)
{
    ar(make_size_tag(static_cast<size_type>(vector.size())));
    unsigned char block[4096];
    for (std::size_t done = 0; done < vector.size();) {
        const std::size_t n = std::min(sizeof(block), vector.size() - done);
        std::copy_n(vector.begin() + static_cast<std::ptrdiff_t>(done), n, block);
        ar.template saveBinary<1>(block, static_cast<std::streamsize>(n));
        done += n;
    }
}

template <class A>
void CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, std::vector<bool, A>& vector)
{
    const std::uint64_t count = ar.loadCount(1);
    vector.clear();
    vector.reserve(static_cast<std::size_t>(count));
    unsigned char block[4096];
    for (std::uint64_t done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof(block), count - done));
        ar.template loadBinary<1>(block, static_cast<std::streamsize>(n));
        detail::checkBoolBytes(block, n);
        vector.insert(vector.end(), block, block + n);
        done += n;
    }
}

namespace detail {
template <class Map>
void loadMap(ComposableInput& ar, Map& map)
{
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;
    const std::uint64_t count =
        ar.loadCount(kestrum::wire::extentOf<Key>().least + kestrum::wire::extentOf<Value>().least);
    map.clear();
    auto hint = map.begin();
    for (std::uint64_t i = 0; i < count; ++i) {
        Key key{};
        kestrum::Scratch<Value> value;
        ar(key, *value);
        hint = map.emplace_hint(hint, std::move(key), std::move(*value));
    }
}
} // namespace detail

template <class K, class V, class C, class A>
void CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, std::map<K, V, C, A>& map)
{
    detail::loadMap(ar, map);
}

template <class K, class V, class H, class E, class A>
void CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, std::unordered_map<K, V, H, E, A>& map)
{
    detail::loadMap(ar, map);
}

template <class K, class C, class A>
void CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, std::set<K, C, A>& set)
{
    const std::uint64_t count = ar.loadCount(kestrum::wire::extentOf<K>().least);
    set.clear();
    auto hint = set.begin();
    for (std::uint64_t i = 0; i < count; ++i) {
        K key{};
        ar(key);
        hint = set.emplace_hint(hint, std::move(key));
    }
}

} // namespace cereal
