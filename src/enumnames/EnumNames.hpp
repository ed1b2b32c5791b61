#pragma once
// Enumerator names from the compiler's function-signature text, for enumerations
// whose values lie in a small range (default 0..127; widen with EnumRange), or whose
// values are listed one by one (EnumValues: sparse values such as 0, 128, 256, 1024,
// where scanning the range would cost a template instance per value).
#include <algorithm>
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

// The values of an enumeration, listed: specialise with ENUMNAMES_VALUES. A listed
// enumeration is never scanned; its names are those of the listed values.
template <class E>
struct EnumValues;

template <class E>
concept ListedEnum = requires { EnumValues<E>::values; };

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

template <class E, std::size_t... I>
constexpr auto listedNames(std::index_sequence<I...>)
{
    return std::array<std::string_view, sizeof...(I)>{nameOf<EnumValues<E>::values[I]>()...};
}

template <class E>
constexpr auto scannedNames()
{
    return namesTable<E, EnumRange<E>::min>(
        std::make_integer_sequence<int, EnumRange<E>::max - EnumRange<E>::min + 1>{});
}

// Entry i names the value valueAt<E>(i).
template <class E>
constexpr auto names = [] {
    if constexpr (ListedEnum<E>) {
        constexpr auto table = listedNames<E>(std::make_index_sequence<std::size(EnumValues<E>::values)>{});
        static_assert(std::find(table.begin(), table.end(), std::string_view{}) == table.end(),
                      "ENUMNAMES_VALUES lists a value that names no enumerator");
        return table;
    } else {
        return scannedNames<E>();
    }
}();

template <class E>
constexpr E valueAt(std::size_t i)
{
    if constexpr (ListedEnum<E>) return EnumValues<E>::values[i];
    else return static_cast<E>(EnumRange<E>::min + static_cast<int>(i));
}
} // namespace detail

// Name of the enumerator with this value, empty when it has none (or lies outside the
// range, or is not listed).
template <class E>
constexpr std::string_view enumName(E value)
{
    static_assert(std::is_enum_v<E>);
    if constexpr (ListedEnum<E>) {
        const auto& table = detail::names<E>;
        for (std::size_t i = 0; i < table.size(); ++i)
            if (detail::valueAt<E>(i) == value) return table[i];
        return {};
    } else {
        const auto v = static_cast<long long>(value);
        if (v < EnumRange<E>::min || v > EnumRange<E>::max) return {};
        return detail::names<E>[static_cast<std::size_t>(v - EnumRange<E>::min)];
    }
}

// True when the enumeration has at least one named value (std::byte has none).
template <class E>
constexpr bool hasNames()
{
    for (const auto name : detail::names<E>)
        if (!name.empty()) return true;
    return false;
}

// Every named enumerator, in ascending order of value (listed ones in the list's order).
template <class E>
std::vector<std::pair<E, std::string_view>> enumEntries()
{
    std::vector<std::pair<E, std::string_view>> out;
    const auto& table = detail::names<E>;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].empty()) out.emplace_back(detail::valueAt<E>(i), table[i]);
    return out;
}

template <class E>
constexpr std::optional<E> enumCast(std::string_view name)
{
    const auto& table = detail::names<E>;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].empty() && table[i] == name) return detail::valueAt<E>(i);
    return std::nullopt;
}

} // namespace enumnames

// Lists the values of TYPE by their enumerator names, in one line:
//   ENUMNAMES_VALUES(chipx::Dendrite, none, shunt, nmda, gaba, ampa);
// At namespace scope outside any namespace. Every listed value must name an enumerator.
#define ENUMNAMES_VALUES(TYPE, ...)                                                                  \
    template <>                                                                                      \
    struct enumnames::EnumValues<TYPE> {                                                             \
        using enum TYPE;                                                                             \
        static constexpr TYPE values[] = {__VA_ARGS__};                                              \
    }
