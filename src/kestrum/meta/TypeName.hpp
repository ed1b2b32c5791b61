#pragma once
// Compile-time text of a type, taken from the compiler's function signature.
#include <string_view>

namespace kestrum::detail {
template <class T>
constexpr std::string_view rawTypeSignature()
{
    return __PRETTY_FUNCTION__;
}

// The signature text of a probe type tells where the type starts and how much
// trails it, whatever the compiler's wording around it is.
struct TypeSignatureLayout {
    std::size_t prefix;
    std::size_t suffix;
};

constexpr TypeSignatureLayout typeSignatureLayout()
{
    constexpr std::string_view probe = rawTypeSignature<double>();
    constexpr std::size_t pos = probe.find("double");
    static_assert(pos != std::string_view::npos, "unsupported compiler signature text");
    return {pos, probe.size() - pos - std::string_view("double").size()};
}
} // namespace kestrum::detail

template <class T>
constexpr std::string_view typeName()
{
    constexpr auto layout = kestrum::detail::typeSignatureLayout();
    constexpr std::string_view raw = kestrum::detail::rawTypeSignature<T>();
    return raw.substr(layout.prefix, raw.size() - layout.prefix - layout.suffix);
}
