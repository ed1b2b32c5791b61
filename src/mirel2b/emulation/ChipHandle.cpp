#include "mirel2b/emulation/ChipHandle.hpp"

#include "emulation/PluggedUsbDevice.hpp"

namespace mirel2b::emulated {

using ::emulation::inRange;

std::vector<event::InputEvent> ChipHandle::inputEvents() const { return chip_->inputEvents(); }

std::uint64_t ChipHandle::inputEventCount() const { return chip_->inputEventCount(); }

bool ChipHandle::awaitInputEvents(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitInputEvents(n, timeout(timeoutMs));
}

int ChipHandle::chipRegister(int layer, int type, int index) const
{
    const auto value = chip_->chipRegister(inRange<std::uint8_t>(layer, 0, 15, "layer"),
                                           inRange<std::uint8_t>(type, 0, 3, "type"),
                                           inRange<std::uint8_t>(index, 0, 15, "index"));
    return value ? int{*value} : -1;
}

std::uint64_t ChipHandle::registerCount() const { return chip_->registerCount(); }

bool ChipHandle::answersRequests() const { return chip_->answersRequests(); }

std::uint64_t ChipHandle::spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp) const
{
    // Each field as wide as the word has room for; nothing is cut into another value.
    return words::spike(inRange<std::uint8_t>(layer, 0, 8, "layer"), inRange<std::uint16_t>(feature, 0, 1023, "feature"),
                        inRange<std::uint8_t>(y, 0, 63, "y"), inRange<std::uint8_t>(x, 0, 63, "x"), timestamp);
}

std::uint64_t ChipHandle::dvsWord(bool p, int y, int x, std::uint32_t timestamp) const
{
    return words::dvs(p, inRange<std::uint8_t>(y, 0, 127, "y"), inRange<std::uint8_t>(x, 0, 127, "x"), timestamp);
}

std::uint64_t ChipHandle::replyWord(std::uint32_t value) const
{
    return words::reply(inRange<std::uint32_t>(value, 0, 0x1FFFFF, "value"));
}

} // namespace mirel2b::emulated

// The mirel2b test board's FX3 board: the usual I2C chips (its rail DAC at 0x48) and the
// chip at module 2.
const ::emulation::ChipRegistration mirel2bChips{
    {::emulation::fx3ChipSet(mirel2b::emulated::Chip::ChipSetId),
     {"Mirel2bTestboard", {}, &::emulation::installChip<mirel2b::emulated::Chip, mirel2b::emulated::ChipHandle>}},
};
