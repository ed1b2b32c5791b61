#pragma once
// Bit fields of hardware words: reading a field, writing one, and checking that a
// value fits its field before it is written, so that nothing is ever cut into another
// value. Fields are given by their lowest bit and their width, counted from bit 0.
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace util::bits {

struct Field {
    unsigned low = 0;
    unsigned width = 1;
};

constexpr std::uint64_t mask(unsigned width)
{
    return width >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << width) - 1;
}

constexpr std::uint64_t extract(std::uint64_t word, unsigned low, unsigned width) { return (word >> low) & mask(width); }
constexpr std::uint64_t extract(std::uint64_t word, Field field) { return extract(word, field.low, field.width); }

// The word with the field replaced by the value's low bits. Callers check the value
// with checkFits first where it comes from outside.
constexpr std::uint64_t insert(std::uint64_t word, std::uint64_t value, unsigned low, unsigned width)
{
    return (word & ~(mask(width) << low)) | (value & mask(width)) << low;
}
constexpr std::uint64_t insert(std::uint64_t word, std::uint64_t value, Field field)
{
    return insert(word, value, field.low, field.width);
}

// Whether an unsigned value fits a field of this width.
template <class V>
constexpr bool fits(V value, unsigned width)
{
    static_assert(std::is_integral_v<V>, "fields hold integers");
    if constexpr (std::is_signed_v<V>) {
        if (value < 0) return false;
    }
    return static_cast<std::uint64_t>(value) <= mask(width);
}

namespace detail {
template <class V>
[[noreturn, gnu::cold, gnu::noinline]] void throwDoesNotFit(V value, unsigned width, std::string_view record,
                                                           std::string_view member)
{
    std::string text;
    text.append(record).append(".").append(member).append(" = ");
    if constexpr (std::is_signed_v<V>) text += std::to_string(static_cast<std::int64_t>(value));
    else text += std::to_string(static_cast<std::uint64_t>(value));
    text += " does not fit its " + std::to_string(width) + "-bit field (0 to " + std::to_string(mask(width)) + ")";
    throw std::invalid_argument(text);
}
} // namespace detail

// std::invalid_argument (Python's ValueError) naming the record and member when the
// value does not fit its field. The check itself is inline: encoders run it per event.
template <class V>
inline void checkFits(V value, unsigned width, std::string_view record, std::string_view member)
{
    if (fits(value, width)) [[likely]]
        return;
    detail::throwDoesNotFit(value, width, record, member);
}

// The same for a field whose largest meaningful value is below its width's (a layer
// field whose upper values select other commands).
template <class V>
void checkAtMost(V value, std::uint64_t largest, std::string_view record, std::string_view member)
{
    static_assert(std::is_integral_v<V>, "fields hold integers");
    if constexpr (std::is_signed_v<V>) {
        if (value >= 0 && static_cast<std::uint64_t>(value) <= largest) return;
    } else {
        if (static_cast<std::uint64_t>(value) <= largest) return;
    }
    std::string text;
    text.append(record).append(".").append(member).append(" = ");
    if constexpr (std::is_signed_v<V>) text += std::to_string(static_cast<std::int64_t>(value));
    else text += std::to_string(static_cast<std::uint64_t>(value));
    text += " is out of range (0 to " + std::to_string(largest) + ")";
    throw std::invalid_argument(text);
}

} // namespace util::bits
