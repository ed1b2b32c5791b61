/*
 * Describes a type at run time by combining its type_info, a word of trait bits and its spelled
 * name. The word is computed at compile time from standard traits, with one primary kind in the
 * low half and independent flags above it. The three parts are gathered in one value, and two
 * values are equal only if all three agree.
 */
#pragma once
// Run-time identity of a type: its type_info, a kind word and its printable name.
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "kestrum/meta/TypeName.hpp"

namespace kestrum::traits {

namespace kind {
// Flags start at bit 16, so they can be combined with a primary kind without touching it.
inline constexpr std::uint32_t fundamental = 1u << 16;
inline constexpr std::uint32_t arithmetic = 1u << 17;
inline constexpr std::uint32_t scalar = 1u << 18;
inline constexpr std::uint32_t object = 1u << 19;
inline constexpr std::uint32_t compound = 1u << 20;
inline constexpr std::uint32_t constReference = 1u << 23;

// Primary kinds in the low 16 bits.
inline constexpr std::uint32_t isVoid = 0x0002;
inline constexpr std::uint32_t integral = 0x0008;
inline constexpr std::uint32_t floatingPoint = 0x0010;
inline constexpr std::uint32_t enumeration = 0x0040;
inline constexpr std::uint32_t classType = 0x0100;
// Shares bit 0x0400 with memberPointer, so compare the whole low half with a kind instead of
// testing single bits.
inline constexpr std::uint32_t lvalueReference = 0x1400;
// Kinds no registered type uses; distinct from each other and the above.
inline constexpr std::uint32_t pointer = 0x0001;
inline constexpr std::uint32_t array = 0x0004;
inline constexpr std::uint32_t unionType = 0x0020;
inline constexpr std::uint32_t function = 0x0080;
inline constexpr std::uint32_t rvalueReference = 0x0200;
inline constexpr std::uint32_t memberPointer = 0x0400;
inline constexpr std::uint32_t nullPointer = 0x0800;
} // namespace kind

// For int the four flags fundamental, arithmetic, scalar and object join integral, giving 0xF0008.
// For const std::string& the result is 0x901400: compound, constReference and lvalueReference.
template <class T>
constexpr std::uint32_t kindWord()
{
    std::uint32_t primary = 0;
    if constexpr (std::is_void_v<T>) primary = kind::isVoid;
    else if constexpr (std::is_integral_v<T>) primary = kind::integral;
    else if constexpr (std::is_floating_point_v<T>) primary = kind::floatingPoint;
    else if constexpr (std::is_enum_v<T>) primary = kind::enumeration;
    else if constexpr (std::is_union_v<T>) primary = kind::unionType;
    else if constexpr (std::is_class_v<T>) primary = kind::classType;
    else if constexpr (std::is_lvalue_reference_v<T>) primary = kind::lvalueReference;
    else if constexpr (std::is_rvalue_reference_v<T>) primary = kind::rvalueReference;
    else if constexpr (std::is_member_pointer_v<T>) primary = kind::memberPointer;
    else if constexpr (std::is_pointer_v<T>) primary = kind::pointer;
    else if constexpr (std::is_null_pointer_v<T>) primary = kind::nullPointer;
    else if constexpr (std::is_array_v<T>) primary = kind::array;
    else if constexpr (std::is_function_v<T>) primary = kind::function;

    std::uint32_t flags = 0;
    if constexpr (std::is_fundamental_v<T>) flags |= kind::fundamental;
    if constexpr (std::is_arithmetic_v<T>) flags |= kind::arithmetic;
    if constexpr (std::is_scalar_v<T>) flags |= kind::scalar;
    if constexpr (std::is_object_v<T>) flags |= kind::object;
    if constexpr (std::is_compound_v<T>) flags |= kind::compound;
    // A reference type itself is never const, so the reference is removed before constness is
    // tested.
    if constexpr (std::is_reference_v<T> && std::is_const_v<std::remove_reference_t<T>>)
        flags |= kind::constReference;
    return flags | primary;
}

struct TypeInfo {
    // Not owned: type_info objects live until the program ends. Null marks a value that describes
    // no type.
    const std::type_info* info = nullptr;
    std::uint32_t meta = 0;
    std::string name;

    // Text form: "kestrum::traits::TypeInfo {name = <name>, meta = <meta>}".
    std::string operator()() const;
};

bool operator==(const TypeInfo& a, const TypeInfo& b);

// typeid ignores references and top-level const, so T and const T& share one type_info; the kind
// word and the name keep them apart.
template <class T>
TypeInfo getTypeInfo()
{
    return TypeInfo{&typeid(T), kindWord<T>(), std::string(typeName<T>())};
}

} // namespace kestrum::traits
