#pragma once
// One-line descriptions of event records: literal texts as they are, numbers in
// decimal (8-bit members as numbers, never as characters; signed members with their
// sign; bools as 0 and 1).
#include <string>
#include <string_view>
#include <type_traits>

namespace chip::cnn {

namespace detail {
inline void appendDescription(std::string& out, std::string_view text) { out += text; }

template <class N>
    requires std::is_arithmetic_v<N>
void appendDescription(std::string& out, N number)
{
    out += std::to_string(+number);
}
} // namespace detail

template <class... Parts>
std::string describe(const Parts&... parts)
{
    std::string out;
    (detail::appendDescription(out, parts), ...);
    return out;
}

} // namespace chip::cnn
