/*
 * Checks the event camera settings of a chip and packs them into AER registers 0 to 2. Validation
 * goes through the fields without stopping at the first bad one, and an accepted delay also leaves
 * behind the two register bits that stand for it. getAercRegisterContent reads those stored bits,
 * so after a change of the delay the record must be validated before register 0 is read. The
 * packing masks wide fields silently; the range checks are what keep a value from being cut.
 */
#include "corvex2/Corvex2DvsInterface.hpp"

#include <sstream>
#include <stdexcept>

namespace corvex2 {

// Never returns, which lets the default branch of getAercRegisterContent end without a value. For
// Reg5 the message carries the number 5.
void throwBadRegister(AercRegister reg)
{
    throw std::invalid_argument("Bad reg argument (" + std::to_string(static_cast<std::uint32_t>(reg)) + ") to " +
                                "getAercRegisterContent");
}

bool Corvex2DvsInterface::validate(const NameFunction& prefix, std::ostream& report) const
{
    // The label is put together only when the returned callable runs. The callable owns its name
    // but refers to prefix, so it must not outlive this call.
    const auto named = [&prefix](std::string name) {
        return [&prefix, name = std::move(name)] { return prefix() + " DVS Interface: " + name; };
    };
    // Any other mode would spill into the event flags of register 0.
    bool valid = util::reportIfNotInArray(static_cast<std::uint32_t>(dvsMode), std::array<std::uint32_t, 3>{0, 2, 4},
                                          named("dvsMode"), report);
    // The &= evaluates its right side even when valid is already false, so later fields are still
    // checked and reported.
    valid &= util::reportIfNotInRange(poolingShift.x, 0u, 3u, named("poolingShift.x"), report);
    valid &= util::reportIfNotInRange(poolingShift.y, 0u, 3u, named("poolingShift.y"), report);
    valid &= util::reportIfNotInRange(copyHop.x, -1, 1, named("copyHop.x"), report);
    valid &= util::reportIfNotInRange(copyHop.y, -1, 1, named("copyHop.y"), report);
    if (util::reportIfNotInArray(davisReqAckBugfixDelay_ns, allowedDavisReqAckBugfixDelays_ns,
                                 named("davisReqAckBugfixDelay_ns"), report)) {
        // The delay's index in the allowed list is its register code: 16 ns is at index 2, giving
        // 2 << 14 = 0x8000. The search needs no bound because the value was just found in the
        // list. A rejected delay leaves the earlier bits as they were.
        std::uint32_t code = 0;
        while (allowedDavisReqAckBugfixDelays_ns[code] != davisReqAckBugfixDelay_ns) ++code;
        davisReqAckBugfixDelayBits = code << 14;
    } else {
        valid = false;
    }
    valid &= util::reportIfNotInRange(origin.x, 0u, 511u, named("origin.x"), report);
    valid &= util::reportIfNotInRange(origin.y, 0u, 511u, named("origin.y"), report);
    valid &= util::reportIfNotInRange(max.x, 0u, 511u, named("max.x"), report);
    valid &= util::reportIfNotInRange(max.y, 0u, 511u, named("max.y"), report);
    for (std::uint32_t i = 0; i < DvsLutSize; ++i)
        valid &= pixelDestinations[i].validate(
            [&prefix, i] { return prefix() + " DVS Interface: pixelDestinations[" + std::to_string(i) + "]"; }, report,
            TagWidthBits);
    // Each pixel takes one filter row, so a larger set would not fit the rows written by
    // appendChipWords.
    valid &= util::reportIfNotInRange(static_cast<std::uint64_t>(filter.size()), std::uint64_t{0},
                                      std::uint64_t{DvsFilterSize}, named("filter size"), report);
    for (const auto& pixel : filter) {
        const std::string element = "filter element " + pixel.toString();
        valid &= util::reportIfNotInRange(pixel.x, 0u, 511u, named(element + ".x"), report);
        valid &= util::reportIfNotInRange(pixel.y, 0u, 511u, named(element + ".y"), report);
    }
    return valid;
}

std::uint32_t Corvex2DvsInterface::getAercRegisterContent(AercRegister reg) const
{
    switch (reg) {
    case AercRegister::Reg0: {
        std::uint32_t bits = std::uint32_t{dropEvents};
        // The mode values 2 and 4 already sit at bits 1 and 2, so no shift is needed. Dropping
        // events in Davis346 mode with onEvents set gives 1 + 4 + 8 = 13.
        bits |= static_cast<std::uint32_t>(dvsMode) & 0x6;
        bits |= std::uint32_t{onEvents} << 3;
        bits |= std::uint32_t{offEvents} << 4;
        bits |= (poolingShift.x & 3) << 5;
        bits |= (poolingShift.y & 3) << 7;
        bits |= std::uint32_t{copyEvents} << 9;
        // Each hop axis is a nonzero bit followed by a sign bit: x = -1 sets bits 10 and 11, x = 1
        // only bit 10, x = 0 neither.
        bits |= std::uint32_t{copyHop.x != 0} << 10;
        bits |= std::uint32_t{copyHop.x < 0} << 11;
        bits |= std::uint32_t{copyHop.y != 0} << 12;
        bits |= std::uint32_t{copyHop.y < 0} << 13;
        bits |= davisReqAckBugfixDelayBits & 0xC000;
        return bits;
    }
    // The window's corners: register 1 the origin, register 2 the max pixel.
    case AercRegister::Reg1: return (origin.x & 0x1FF) | (origin.y & 0x1FF) << 9;
    // Nine bits per coordinate, y above x: a corner at (127, 127) packs to 127 * 512 + 127 =
    // 65151.
    case AercRegister::Reg2: return (max.x & 0x1FF) | (max.y & 0x1FF) << 9;
    default: throwBadRegister(reg);
    }
}

std::string Corvex2DvsInterface::toString() const
{
    const auto mode = [this] {
        switch (dvsMode) {
        case DvsMode::Ocel128: return "Ocel128";
        case DvsMode::Davis240c: return "Davis240c";
        case DvsMode::Davis346: return "Davis346";
        default: return "unknown";
        }
    };
    std::ostringstream text;
    // The sign flag applies to the hop alone, which prints like (+1,-1), with zero as +0. Pixel
    // destinations and the filter are not part of the text.
    text << std::boolalpha << "dropEvents = " << dropEvents << "\ndvsMode = " << mode() << "\noffEvents = " << offEvents
         << "\nonEvents = " << onEvents << "\npoolingShift = " << poolingShift.toString()
         << "\ncopyEvents = " << copyEvents << "\ncopyHop = (" << std::showpos << copyHop.x << "," << copyHop.y
         << std::noshowpos << ")\ndavisReqAckBugfixDelay = " << davisReqAckBugfixDelay_ns
         << "ns\norigin = " << origin.toString() << "\nmax = " << max.toString() << "\n";
    return text.str();
}

} // namespace corvex2
