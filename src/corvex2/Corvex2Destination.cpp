/*
 * Packs a destination into the bit field that the device words embed, checks its ranges and prints
 * it. toBits masks nothing, so its fields stay apart only for values that validate accepts.
 */
#include "corvex2/Corvex2Destination.hpp"

#include <cstdlib>
#include <ostream>
#include <sstream>

namespace corvex2 {

std::uint64_t Corvex2Destination::toBits() const
{
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 4; ++i) bits |= std::uint64_t{core[i]} << i;
    // Widening before abs keeps the most negative hop defined. An xHop of -3 gives 0x30 plus the
    // sign 0x80; an xHop of 8 would land on the sign bit itself.
    const auto magnitude = [](std::int32_t hop) { return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(hop))); };
    bits |= magnitude(xHop) << 4;
    bits |= std::uint64_t{xHop < 0} << 7;
    bits |= magnitude(yHop) << 8;
    bits |= std::uint64_t{yHop < 0} << 11;
    bits |= static_cast<std::uint32_t>(tag << 12);
    return bits;
}

bool validateTag(std::uint32_t tag, const NameFunction& name, std::ostream& report, std::uint32_t tagWidth)
{
    // Shifting a 32-bit value by 32 is undefined, so that width takes the full mask directly. A
    // width of 11 gives 2047.
    const std::uint32_t bound = tagWidth >= 32 ? ~std::uint32_t{0} : ~(~std::uint32_t{0} << tagWidth);
    return util::reportIfNotInRange(tag, std::uint32_t{0}, bound, [&] { return name() + ": Tag"; }, report);
}

bool Corvex2Destination::validate(const NameFunction& name, std::ostream& report, std::uint32_t tagWidth) const
{
    bool valid = util::reportIfNotInRange(xHop, -7, 7, [&] { return name() + ": xHop"; }, report);
    valid &= util::reportIfNotInRange(yHop, -7, 7, [&] { return name() + ": yHop"; }, report);
    valid &= validateTag(tag, name, report, tagWidth);
    return valid;
}

std::ostream& Corvex2Destination::toStream(std::ostream& stream) const
{
    stream << "{";
    for (int i = 3; i >= 0; --i) {
        if (core[static_cast<std::size_t>(i)]) stream << static_cast<char>('0' + i);
        else stream << "-";
    }
    // noshowpos keeps the forced sign from leaking into the caller's later output.
    stream << std::showpos << "(" << xHop << "," << yHop << ")" << std::noshowpos << tag << "}";
    return stream;
}

std::string Corvex2Destination::toString() const
{
    std::ostringstream text;
    toStream(text);
    return text.str();
}

} // namespace corvex2
