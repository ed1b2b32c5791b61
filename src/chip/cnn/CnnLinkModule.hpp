#pragma once
// The host's side of the FPGA module through which a CNN chip of family F is reached
// on a board link: the chip's words through chip::LinkModule<F>,
// and the module's own controls as single packets: its register pairs, power, the
// clock generators and the timestamper, resets and the DVS switch. The resets that
// the chip answers by forgetting its requests forget the pending requests under the
// module's lock, together with the packet that resets the chip.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "chip/LinkModule.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketQueue.hpp"

namespace chip::cnn {

template <class F>
class CnnLinkModule : public LinkModule<F> {
public:
    using Replies = typename LinkModule<F>::Replies;

    // The module's clock: dividers and time units are counted in its periods.
    static constexpr double baseClockHz = 50'000'000.0;
    // Register blocks: high half of a divider, low half, enable; a clock's pulse action
    // has the number of its block.
    static constexpr std::uint16_t powerRegister = 1;
    static constexpr std::uint16_t powerOnValue = 31;
    static constexpr std::uint16_t averageClockBlock = 16;
    static constexpr std::uint16_t biasClockBlock = 32;
    static constexpr std::uint16_t inOutInterfaceClockBlock = 48;
    static constexpr std::uint16_t timestamperBlock = 80;

    enum Action : std::uint16_t {
        resetAllAction = 0,
        resetLogicAction = 1,
        disableDvsAction = 2,
        enableDvsAction = 3,
        resetRegistersAction = 4,
    };

    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    // std::out_of_range "Bad target ID" for a module id above 63.
    CnnLinkModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing) : LinkModule<F>(moduleId, outgoing) {}

    void writeConfig(std::uint16_t address, std::uint16_t value) { this->channel().sendRegisterWrite(address, value); }
    void powerOn() { this->channel().sendRegisterWrite(powerRegister, powerOnValue); }

    // Rates in Hz, above 0 (std::invalid_argument otherwise, nothing sent); every rate
    // from 25 MHz on gives the divider 0.
    void setAverageClkRate(std::int64_t rate) { averageClock_.setRate(rate); }
    void setAverageClk(bool enable) { averageClock_.setEnabled(enable); }
    void pulseAverageClk() { averageClock_.pulse(); }
    void setBiasClkRate(std::int64_t rate) { biasClock_.setRate(rate); }
    void setBiasClk(bool enable) { biasClock_.setEnabled(enable); }
    void pulseBiasClk() { biasClock_.pulse(); }
    void setInOutInterfaceClkRate(std::int64_t rate) { inOutInterfaceClock_.setRate(rate); }
    void setInOutInterfaceClk(bool enable) { inOutInterfaceClock_.setEnabled(enable); }
    void pulseInOutInterfaceClk() { inOutInterfaceClock_.pulse(); }
    // The timestamper's tick in seconds: positive, finite, and short enough for its
    // count of base clock periods to fit the 32 bits of the registers
    // (std::invalid_argument otherwise, nothing sent).
    void setTimestamperTimeUnit(double unit) { timestamper_.setCount(timeUnitCount(unit)); }
    void setTimestamperEnable(bool enable) { timestamper_.setEnabled(enable); }

    // These two forget the pending requests before their action goes out.
    void resetAll() { resetWith(resetAllAction); }
    void resetRegisters() { resetWith(resetRegistersAction); }
    void resetLogic() { this->channel().sendAction(resetLogicAction); }
    void disableDvs() { this->channel().sendAction(disableDvsAction); }
    void enableDvs() { this->channel().sendAction(enableDvsAction); }
    // Forgets the pending requests and sends nothing: the way back to a known pairing.
    void resetContextSensitiveEventState()
    {
        this->withReplies([](Replies& replies) { replies.clear(); });
    }

    tolvane::PacketQueue& getIncomingQueue() { return this->inbox(); }
    std::uint8_t getModuleId() const { return this->moduleId(); }
    // Requests still waiting for their reply word, and whether the chip answers them.
    std::size_t pendingRequestCount() const
    {
        return this->withReplies([](const Replies& replies) { return replies.pending(); });
    }
    bool isMatching() const
    {
        return this->withReplies([](const Replies& replies) { return replies.matching(); });
    }

    // The divider of a clock rate, and the count of a time unit, as the registers take them.
    static std::uint32_t clockDivider(std::int64_t rate) { return tolvane::ClockBlock::divider(rate, baseClockHz); }
    static std::uint32_t timeUnitCount(double unit)
    {
        const double count = std::ceil(unit * baseClockHz - 1.0);
        if (!std::isfinite(unit) || !(unit > 0) || count > 4294967295.0) {
            std::ostringstream text;
            text.precision(17);
            text << "A timestamper time unit must be positive, finite and at most 2^32 periods of the 50 MHz "
                    "clock. Actual: "
                 << unit;
            throw std::invalid_argument(text.str());
        }
        return static_cast<std::uint32_t>(std::max(count, 0.0));
    }

private:
    void resetWith(Action action)
    {
        this->withReplies([&](Replies& replies) {
            replies.clear();
            this->channel().sendAction(action);
        });
    }

    const tolvane::ClockBlock averageClock_{this->channel(), averageClockBlock, baseClockHz};
    const tolvane::ClockBlock biasClock_{this->channel(), biasClockBlock, baseClockHz};
    const tolvane::ClockBlock inOutInterfaceClock_{this->channel(), inOutInterfaceClockBlock, baseClockHz};
    const tolvane::ClockBlock timestamper_{this->channel(), timestamperBlock, baseClockHz};
};

} // namespace chip::cnn
