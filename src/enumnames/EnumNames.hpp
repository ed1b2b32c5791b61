#pragma once
// Enumerator names from the compiler's function-signature text, for enumerations
// whose values lie in a small range (default 0..127; widen with EnumRange).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace enumnames {

template <class E>
struct EnumRange {
    static constexpr int min = 0;
    static constexpr int max = 127;
};

namespace detail {
template <auto V>
constexpr auto signature()
{
    return std::string_view(__PRETTY_FUNCTION__);
}

// The text after "V = " holds either "Enum::name" / "name" or a cast
// such as "(Enum)5" for a value without a name.
template <auto V>
constexpr std::string_view nameOf()
{
    constexpr std::string_view sig = signature<V>();
    constexpr std::size_t eq = sig.find("V = ");
    constexpr std::size_t close = sig.find_first_of("];", eq);
    constexpr std::string_view value = sig.substr(eq + 4, close - eq - 4);
    if constexpr (value.empty() || value.front() == '(' || (value.front() >= '0' && value.front() <= '9') ||
                  value.front() == '-') {
        return {};
    } else {
        constexpr std::size_t colon = value.rfind("::");
        return colon == std::string_view::npos ? value : value.substr(colon + 2);
    }
}

template <class E, int Min, int... I>
constexpr auto namesTable(std::integer_sequence<int, I...>)
{
    return std::array<std::string_view, sizeof...(I)>{nameOf<static_cast<E>(Min + I)>()...};
}

template <class E>
constexpr auto names = namesTable<E, EnumRange<E>::min>(
    std::make_integer_sequence<int, EnumRange<E>::max - EnumRange<E>::min + 1>{});
} // namespace detail

// Name of the enumerator with this value, empty when it has none (or lies outside the range).
template <class E>
constexpr std::string_view enumName(E value)
{
    static_assert(std::is_enum_v<E>);
    const auto v = static_cast<long long>(value);
    if (v < EnumRange<E>::min || v > EnumRange<E>::max) return {};
    return detail::names<E>[static_cast<std::size_t>(v - EnumRange<E>::min)];
}

// Every named enumerator in ascending order of value.
template <class E>
std::vector<std::pair<E, std::string_view>> enumEntries()
{
    std::vector<std::pair<E, std::string_view>> out;
    const auto& table = detail::names<E>;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].empty()) out.emplace_back(static_cast<E>(EnumRange<E>::min + static_cast<int>(i)), table[i]);
    return out;
}

template <class E>
constexpr std::optional<E> enumCast(std::string_view name)
{
    const auto& table = detail::names<E>;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].empty() && table[i] == name) return static_cast<E>(EnumRange<E>::min + static_cast<int>(i));
    return std::nullopt;
}

} // namespace enumnames
