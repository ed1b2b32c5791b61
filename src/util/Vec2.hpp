#pragma once
// A pair of coordinates of the configuration records (origins, sizes, strides).
#include <string>
#include <tuple>
#include <type_traits>

#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/TypeName.hpp"

namespace util {

template <class T>
struct Vec2 {
    T x{};
    T y{};

    Vec2() = default;
    Vec2(T xValue, T yValue) : x(xValue), y(yValue) {}

    // "(x,y)", coordinates in decimal; 8-bit ones as numbers, bools as 1 and 0.
    std::string toString() const { return "(" + text(x) + "," + text(y) + ")"; }

    bool operator==(const Vec2&) const = default;

private:
    static std::string text(T value)
    {
        if constexpr (std::is_same_v<T, bool>) return value ? "1" : "0";
        else return std::to_string(+value);
    }
};

} // namespace util

// "Vec2_" and the snake_case element type: Vec2_unsigned_char, Vec2_bool, Vec2_int, Vec2_unsigned_int.
KESTRUM_TEMPLATE(class T, util::Vec2<T>, "Vec2", T, (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y)),
                 (kestrum::Constructor<>{}, kestrum::Constructor<T, T>{"x", "y"}),
                 KESTRUM_NAMED_FUNCTION("__str__", toString));
