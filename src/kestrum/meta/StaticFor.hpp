#pragma once
// Compile-time loops over an index range.
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kestrum {

// Calls f(std::integral_constant<std::size_t, I>{}) for I = From, ..., To - 1, in order.
template <std::size_t From, std::size_t To, class F>
constexpr void staticFor(F&& f)
{
    static_assert(From <= To);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, From + I>{}), ...);
    }(std::make_index_sequence<To - From>{});
}

} // namespace kestrum
