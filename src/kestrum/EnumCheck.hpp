#pragma once
// Enumeration values read from outside (binary, JSON) must name an enumerator:
// a byte of 9 in a two-valued enumeration is refused where it is read, so no
// object ever holds a value its type does not have.
#include <string>
#include <type_traits>

#include "enumnames/EnumNames.hpp"
#include "kestrum/Meta.hpp"
#include "kestrum/TypeName.hpp"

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

} // namespace kestrum
