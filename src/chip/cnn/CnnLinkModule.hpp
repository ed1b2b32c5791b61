#pragma once
// The host's side of the FPGA module through which a CNN chip of family F is reached
// on a board link: the chip's words through chip::LinkModule<F>,
// and the module's own controls as single packets: its register pairs, power, the
// clock generators and the timestamper, resets and the DVS switch. The resets that
// the chip answers by forgetting its requests forget the pending requests under the
// module's lock, together with the packet that resets the chip. Module is the family's
// module class, derived from this one, whose reflection table serves these calls: a call
// that fails is named by its row there.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "chip/LinkModule.hpp"
#include "kestrum/meta/RowName.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketQueue.hpp"

namespace chip::cnn {

template <class F, class Module>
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

    // Each of these returns once its packet reached the board, and raises when the link
    // lost it ("... did not reach the board: ..."); queued before the link starts, it
    // waits for the link and returns at once.
    void writeConfig(std::uint16_t address, std::uint16_t value)
    {
        this->answer(this->channel().sendRegisterWrite(address, value), kestrum::rowOf<Module>("writeConfig"));
    }
    void powerOn()
    {
        this->answer(this->channel().sendRegisterWrite(powerRegister, powerOnValue), kestrum::rowOf<Module>("powerOn"));
    }

    // Rates in Hz, above 0 (std::invalid_argument otherwise, nothing sent); every rate
    // from 25 MHz on gives the divider 0.
    void setAverageClkRate(std::int64_t rate)
    {
        this->answer(averageClock_.setRate(rate), kestrum::rowOf<Module>("setAverageClkRate"));
    }
    void setAverageClk(bool enable)
    {
        this->answer(averageClock_.setEnabled(enable), kestrum::rowOf<Module>("setAverageClk"));
    }
    void pulseAverageClk() { this->answer(averageClock_.pulse(), kestrum::rowOf<Module>("pulseAverageClk")); }
    void setBiasClkRate(std::int64_t rate)
    {
        this->answer(biasClock_.setRate(rate), kestrum::rowOf<Module>("setBiasClkRate"));
    }
    void setBiasClk(bool enable) { this->answer(biasClock_.setEnabled(enable), kestrum::rowOf<Module>("setBiasClk")); }
    void pulseBiasClk() { this->answer(biasClock_.pulse(), kestrum::rowOf<Module>("pulseBiasClk")); }
    void setInOutInterfaceClkRate(std::int64_t rate)
    {
        this->answer(inOutInterfaceClock_.setRate(rate), kestrum::rowOf<Module>("setInOutInterfaceClkRate"));
    }
    void setInOutInterfaceClk(bool enable)
    {
        this->answer(inOutInterfaceClock_.setEnabled(enable), kestrum::rowOf<Module>("setInOutInterfaceClk"));
    }
    void pulseInOutInterfaceClk()
    {
        this->answer(inOutInterfaceClock_.pulse(), kestrum::rowOf<Module>("pulseInOutInterfaceClk"));
    }
    // The timestamper's tick in seconds: positive, finite, and short enough for its
    // count of base clock periods to fit the 32 bits of the registers
    // (std::invalid_argument otherwise, nothing sent).
    void setTimestamperTimeUnit(double unit)
    {
        this->answer(timestamper_.setCount(timeUnitCount(unit)), kestrum::rowOf<Module>("setTimestamperTimeUnit"));
    }
    void setTimestamperEnable(bool enable)
    {
        this->answer(timestamper_.setEnabled(enable), kestrum::rowOf<Module>("setTimestamperEnable"));
    }

    // These two forget the pending requests before their action goes out.
    void resetAll() { resetWith(resetAllAction, kestrum::rowOf<Module>("resetAll")); }
    void resetRegisters() { resetWith(resetRegistersAction, kestrum::rowOf<Module>("resetRegisters")); }
    void resetLogic()
    {
        this->answer(this->channel().sendAction(resetLogicAction), kestrum::rowOf<Module>("resetLogic"));
    }
    void disableDvs()
    {
        this->answer(this->channel().sendAction(disableDvsAction), kestrum::rowOf<Module>("disableDvs"));
    }
    void enableDvs() { this->answer(this->channel().sendAction(enableDvsAction), kestrum::rowOf<Module>("enableDvs")); }
    // Forgets the pending requests and sends nothing: the way back to a known pairing.
    void resetContextSensitiveEventState()
    {
        this->withReplies([](Replies& replies) { replies.clear(); });
    }

    tolvane::ReceivedQueue& getIncomingQueue() { return this->inbox(); }
    // Requests still waiting for their reply word, and whether the chip answers them.
    std::size_t pendingRequestCount() const
    {
        return this->withReplies([](const Replies& replies) { return replies.pending(); });
    }
    bool isMatching() const
    {
        return this->withReplies([](const Replies& replies) { return replies.matching(); });
    }

    // The count of a time unit, as the register takes it.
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
    // The wait comes after the module's lock is let go: reads go on meanwhile.
    void resetWith(Action action, kestrum::RowName call)
    {
        const tolvane::Tickets sent = this->withReplies([&](Replies& replies) {
            replies.clear();
            return this->channel().sendAction(action);
        });
        this->answer(sent, call);
    }

    const tolvane::ClockBlock averageClock_{this->channel(), averageClockBlock, baseClockHz};
    const tolvane::ClockBlock biasClock_{this->channel(), biasClockBlock, baseClockHz};
    const tolvane::ClockBlock inOutInterfaceClock_{this->channel(), inOutInterfaceClockBlock, baseClockHz};
    const tolvane::ClockBlock timestamper_{this->channel(), timestamperBlock, baseClockHz};
};

} // namespace chip::cnn
