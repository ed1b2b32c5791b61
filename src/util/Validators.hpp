#pragma once
// Checks of configuration values. Each check appends at most one line to the
// caller's report and answers whether the value passed; a failing value is
// reported, never thrown, so a whole configuration is checked in one go.
//
// Names come as text, or as a function returning the text (for names that cost
// something to build); a function is called only when its check fails.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace util {

namespace detail {
template <class Name>
concept NameFunction = std::is_invocable_v<Name&>;

// Integer types that std::cmp_* accept (not bool, not the character types).
template <class T>
concept PlainInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                       !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                       !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

// Compares as numbers whatever the mix of signedness.
template <class A, class B>
constexpr bool less(const A& a, const B& b)
{
    if constexpr (PlainInteger<A> && PlainInteger<B>) return std::cmp_less(a, b);
    else return a < b;
}

template <class A, class B>
constexpr bool equal(const A& a, const B& b)
{
    if constexpr (PlainInteger<A> && PlainInteger<B>) return std::cmp_equal(a, b);
    else return a == b;
}

// 8-bit integers are written as numbers; the plain character type as the character.
template <class T>
auto printable(const T& value)
{
    if constexpr (PlainInteger<T> && sizeof(T) == 1) return static_cast<int>(value);
    else return value;
}

template <class Name>
std::string nameText(Name&& name)
{
    if constexpr (NameFunction<Name>) return std::string(name());
    else return std::string(std::string_view(name));
}
} // namespace detail

// Passes when minimum <= value <= maximum.
template <class T, class B, class Name>
bool reportIfNotInRange(const T& value, const B& minimum, const B& maximum, Name&& name, std::ostream& report)
{
    if constexpr (detail::NameFunction<Name>) {
        // The name is built only for a failing value: a whole chip is checked per call.
        if (!detail::less(value, minimum) && !detail::less(maximum, value)) return true;
        const std::string text = detail::nameText(name);
        return reportIfNotInRange(value, minimum, maximum, std::string_view(text), report);
    } else {
        if (!detail::less(value, minimum) && !detail::less(maximum, value)) return true;
        report << std::string_view(name) << " must be in [" << detail::printable(minimum) << ","
               << detail::printable(maximum) << "]. Actual: " << detail::printable(value) << '\n';
        return false;
    }
}

// Passes when the value is one of the allowed values.
template <class T, std::size_t N, class Name>
bool reportIfNotInArray(const T& value, const std::array<T, N>& allowed, Name&& name, std::ostream& report)
{
    if constexpr (detail::NameFunction<Name>) {
        for (const T& candidate : allowed)
            if (detail::equal(value, candidate)) return true;
        const std::string text = detail::nameText(name);
        return reportIfNotInArray(value, allowed, std::string_view(text), report);
    } else {
        for (const T& candidate : allowed)
            if (detail::equal(value, candidate)) return true;
        report << std::string_view(name) << " must be in {";
        for (std::size_t i = 0; i < N; ++i) report << (i ? ", " : "") << detail::printable(allowed[i]);
        report << "}. Actual: " << detail::printable(value) << '\n';
        return false;
    }
}

// Passes when the value equals the expected one.
template <class T, class Name>
bool reportIfNotEqual(const T& value, const T& expected, Name&& name, std::ostream& report)
{
    if constexpr (detail::NameFunction<Name>) {
        if (detail::equal(value, expected)) return true;
        const std::string text = detail::nameText(name);
        return reportIfNotEqual(value, expected, std::string_view(text), report);
    } else {
        if (detail::equal(value, expected)) return true;
        report << std::string_view(name) << " must be " << detail::printable(expected)
               << ". Actual: " << detail::printable(value) << '\n';
        return false;
    }
}

// Passes when the array's dimensions are the expected extents; the line lists the expected ones.
template <class A, class E, std::size_t N>
bool reportIfDimensionNotMatch(const A& array, const std::array<E, N>& expected, const char* name,
                               std::ostream& report)
{
    static_assert(A::rank == N, "expected extents must match the array's rank");
    bool same = true;
    for (std::size_t k = 0; k < N && same; ++k) same = detail::equal(array.dimensions[k], expected[k]);
    if (same) return true;
    report << name << (N == 1 ? " must have dimension " : " must have dimensions ");
    for (const E& extent : expected) report << "[" << extent << "]";
    report << '\n';
    return false;
}

// N random cookies below 2^63, drawn once. A record built by this process for
// index i carries cookie i; a record from another process, or with a changed
// index, does not match.
template <std::size_t N>
class CookieMap {
public:
    // Seeded with the calendar time in whole seconds.
    CookieMap() : CookieMap(static_cast<std::uint64_t>(std::time(nullptr))) {}

    explicit CookieMap(std::uint64_t seed)
    {
        std::mt19937_64 engine(seed);
        std::uniform_int_distribution<std::uint64_t> draw(0, 9223372036854775807ull);
        for (auto& cookie : cookies_) cookie = draw(engine);
    }

    static constexpr std::size_t size() { return N; }

    // Throws std::out_of_range for an index outside the map.
    std::uint64_t operator[](std::size_t index) const { return cookies_.at(index); }

private:
    std::array<std::uint64_t, N> cookies_{};
};

// Passes when index < N and the cookie is the map's entry at index. The name is
// built only for a failing check.
template <std::size_t N, class Name>
bool reportIfCookieMismatch(std::uint64_t cookie, const CookieMap<N>& map, std::uint32_t index, Name&& name,
                            std::ostream& report)
{
    if (index < N && cookie == map[index]) return true;
    report << detail::nameText(name) << " is invalid.\n";
    return false;
}

} // namespace util
