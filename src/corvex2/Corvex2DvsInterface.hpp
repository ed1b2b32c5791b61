/*
 * Holds the settings of the two input blocks as plain records that can be validated, packed into
 * AER registers and printed. Callers fill the public fields freely; nothing is checked until
 * validate runs, and for the camera record that call also derives bits which register 0 needs. The
 * sizes and the allowed delays declared first set the limits of those checks. The registrations at
 * the end list the fields and the text function of both records for the kestrum layer.
 */
#pragma once
// The chip's input interface for an event camera (AER registers 0 to 2) and its
// bio-amplifier block (registers 3 and 4).
#include <array>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>

#include "corvex2/Corvex2Destination.hpp"
#include "corvex2/Corvex2Enums.hpp"
#include "corvex2/Corvex2Parameter.hpp"
#include "kestrum/meta/Meta.hpp"
#include "util/Vec2.hpp"

namespace corvex2 {

// Matches the six row bits of a filter word (DvsFilterRowMask).
inline constexpr std::uint32_t DvsFilterSize = 64;
// Matches the twelve row bits of a DVS lookup word (DvsLutRowMask).
inline constexpr std::uint32_t DvsLutSize = 4096;
inline constexpr std::uint32_t MaxBacAmpCoreGain = 3;
// The order matters: a delay's position here is the two-bit code put into register 0, so 4, 8, 16
// and 32 ns become 0, 1, 2 and 3. Reordering the list would change the words sent to the chip.
inline constexpr std::array<std::uint32_t, 4> allowedDavisReqAckBugfixDelays_ns{4, 8, 16, 32};

// Pixels ordered row by row: the key y * 512 + x, in wrapping 32-bit arithmetic.
struct Corvex2DvsFilterVec2Comparator {
    // For coordinates up to 511 the keys are unique: x = 3, y = 2 gives 1027. Beyond that two
    // pixels can share a key, and the set keeps just the first: x = 512, y = 0 equals x = 0, y =
    // 1.
    bool operator()(const util::Vec2<std::uint32_t>& a, const util::Vec2<std::uint32_t>& b) const
    {
        return a.y * 512u + a.x < b.y * 512u + b.x;
    }
};

using Corvex2DvsFilter = std::set<util::Vec2<std::uint32_t>, Corvex2DvsFilterVec2Comparator>;

struct Corvex2DvsInterface {
    bool dropEvents = false;
    DvsMode dvsMode = DvsMode::Ocel128;
    bool offEvents = false;
    bool onEvents = false;
    // Two bits per axis in register 0, hence 0 to 3.
    util::Vec2<std::uint32_t> poolingShift{0, 0};
    bool copyEvents = false;
    // Each axis may be -1, 0 or 1; register 0 has room only for a nonzero flag and a sign.
    util::Vec2<std::int32_t> copyHop{0, 0};
    // The default of 4 ns has code 0, which agrees with the initial delay bits even before a first
    // validation.
    std::uint32_t davisReqAckBugfixDelay_ns = 4;
    util::Vec2<std::uint32_t> origin{0, 0};
    util::Vec2<std::uint32_t> max{0, 0};
    // The index is the row of the chip's DVS lookup table that the destination is written to.
    std::array<Corvex2Destination, DvsLutSize> pixelDestinations{};
    // A pixel's filter row is its position in this set, so adding or removing one can move those
    // behind it to other rows.
    Corvex2DvsFilter filter;
    // Register 0's delay bits, refreshed by every validation that accepts the delay.
    mutable std::uint32_t davisReqAckBugfixDelayBits = 0;

    bool validate(const NameFunction& prefix, std::ostream& report) const;
    // Registers 0 to 2; any other throws std::invalid_argument.
    std::uint32_t getAercRegisterContent(AercRegister reg) const;
    std::string toString() const;
};

struct Corvex2Bioamps {
    // appendChipWords writes the common parameters first, then those of the channels in index
    // order.
    ParameterMap commonParameters;
    std::array<ParameterMap, 8> channelParameters;
    bool paramGen2Powerdown = false;
    std::uint32_t gain = 0;
    bool separateParameters = false;
    bool monitorChannelThuc = false;
    bool monitorChannelThdc = false;
    bool monitorChannelQfruc = false;
    bool monitorChannelOruc = false;
    bool monitorChannelOsuc = false;
    bool monitorChannelOauc = false;
    std::array<Corvex2Destination, 2> route{};

    Corvex2Bioamps();

    bool validate(const NameFunction& prefix, std::ostream& report) const;
    // Registers 3 and 4; any other throws std::invalid_argument.
    std::uint32_t getAercRegisterContent(AercRegister reg) const;
    std::string toString() const;
};

[[noreturn]] void throwBadRegister(AercRegister reg);

} // namespace corvex2

// The delay bits are left out because validate derives them from the delay; a record filled from
// the listed members gets them only by validation.
KESTRUM_MEMBERS_EXCEPT(corvex2::Corvex2DvsInterface, "corvex2::Corvex2DvsInterface",
                       (KESTRUM_MEMBER(dropEvents), KESTRUM_MEMBER(dvsMode), KESTRUM_MEMBER(offEvents),
                        KESTRUM_MEMBER(onEvents), KESTRUM_MEMBER(poolingShift), KESTRUM_MEMBER(copyEvents),
                        KESTRUM_MEMBER(copyHop), KESTRUM_MEMBER(davisReqAckBugfixDelay_ns), KESTRUM_MEMBER(origin),
                        KESTRUM_MEMBER(max), KESTRUM_MEMBER(pixelDestinations), KESTRUM_MEMBER(filter)),
                       (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(davisReqAckBugfixDelayBits)));
KESTRUM_FUNCTIONS(corvex2::Corvex2DvsInterface, KESTRUM_NAMED_FUNCTION("__str__", toString));

// A new field of the record has to be added to this list too if it is to be registered.
KESTRUM_MEMBERS(corvex2::Corvex2Bioamps, "corvex2::Corvex2Bioamps",
                (KESTRUM_MEMBER(commonParameters), KESTRUM_MEMBER(channelParameters),
                 KESTRUM_MEMBER(paramGen2Powerdown), KESTRUM_MEMBER(gain), KESTRUM_MEMBER(separateParameters),
                 KESTRUM_MEMBER(monitorChannelThuc), KESTRUM_MEMBER(monitorChannelThdc),
                 KESTRUM_MEMBER(monitorChannelQfruc), KESTRUM_MEMBER(monitorChannelOruc),
                 KESTRUM_MEMBER(monitorChannelOsuc), KESTRUM_MEMBER(monitorChannelOauc), KESTRUM_MEMBER(route)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Bioamps, KESTRUM_NAMED_FUNCTION("__str__", toString));
