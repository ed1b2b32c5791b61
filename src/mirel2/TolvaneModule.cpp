#include "mirel2/TolvaneModule.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tolvane/Tolvane.hpp"

namespace mirel2 {

TolvaneModule::TolvaneModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing) : LinkModule(moduleId, outgoing)
{
}

TolvaneModule::~TolvaneModule() = default;

void TolvaneModule::writeConfig(std::uint16_t address, std::uint16_t value) { channel().sendRegisterWrite(address, value); }

void TolvaneModule::powerOn() { channel().sendRegisterWrite(powerRegister, powerOnValue); }

std::uint32_t TolvaneModule::clockDivider(std::int64_t rate) { return tolvane::ClockBlock::divider(rate, baseClockHz); }

std::uint32_t TolvaneModule::timeUnitCount(double unit)
{
    const double count = std::ceil(unit * baseClockHz - 1.0);
    if (!std::isfinite(unit) || !(unit > 0) || count > 4294967295.0) {
        std::ostringstream text;
        text.precision(17);
        text << "A timestamper time unit must be positive, finite and at most 2^32 periods of the 50 MHz clock. "
                "Actual: "
             << unit;
        throw std::invalid_argument(text.str());
    }
    return static_cast<std::uint32_t>(std::max(count, 0.0));
}

void TolvaneModule::setAverageClkRate(std::int64_t rate) { averageClock.setRate(rate); }
void TolvaneModule::setAverageClk(bool enable) { averageClock.setEnabled(enable); }
void TolvaneModule::pulseAverageClk() { averageClock.pulse(); }

void TolvaneModule::setBiasClkRate(std::int64_t rate) { biasClock.setRate(rate); }
void TolvaneModule::setBiasClk(bool enable) { biasClock.setEnabled(enable); }
void TolvaneModule::pulseBiasClk() { biasClock.pulse(); }

void TolvaneModule::setInOutInterfaceClkRate(std::int64_t rate) { inOutInterfaceClock.setRate(rate); }
void TolvaneModule::setInOutInterfaceClk(bool enable) { inOutInterfaceClock.setEnabled(enable); }
void TolvaneModule::pulseInOutInterfaceClk() { inOutInterfaceClock.pulse(); }

void TolvaneModule::setTimestamperTimeUnit(double unit) { timestamper.setCount(timeUnitCount(unit)); }
void TolvaneModule::setTimestamperEnable(bool enable) { timestamper.setEnabled(enable); }

void TolvaneModule::resetAll()
{
    withReplies([this](Replies& replies) {
        replies.clear();
        channel().sendAction(resetAllAction);
    });
}

void TolvaneModule::resetRegisters()
{
    withReplies([this](Replies& replies) {
        replies.clear();
        channel().sendAction(resetRegistersAction);
    });
}

void TolvaneModule::resetLogic() { channel().sendAction(resetLogicAction); }
void TolvaneModule::disableDvs() { channel().sendAction(disableDvsAction); }
void TolvaneModule::enableDvs() { channel().sendAction(enableDvsAction); }

void TolvaneModule::resetContextSensitiveEventState()
{
    withReplies([](Replies& replies) { replies.clear(); });
}

std::size_t TolvaneModule::pendingRequestCount() const
{
    return withReplies([](const Replies& replies) { return replies.pending(); });
}

bool TolvaneModule::isMatching() const
{
    return withReplies([](const Replies& replies) { return replies.matching(); });
}

} // namespace mirel2

template class chip::LinkModule<mirel2::Family>;
