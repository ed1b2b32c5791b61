#pragma once
// What a program holds of an emulated CNN chip (board.chip() on a board whose profile
// carries one), over the family's chip C (chip/cnn/emulation/Chip.hpp): the chip base's
// records and script player, the events the chip parsed as the host's own input events,
// its registers, and the output words it can be scripted with. Each family reflects
// the rows it shows.
#include <cstdint>
#include <vector>

#include "chip/cnn/emulation/Chip.hpp"
#include "emulation/ChipHandle.hpp"
#include "emulation/PluggedUsbDevice.hpp"

namespace chip::cnn::emulated {

// The output word of a spike of CNN layer 0 to 8; ValueError for a field that does not
// fit: each field as wide as the word has room for, nothing is cut into another value.
inline std::uint64_t spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp)
{
    using ::emulation::inRange;
    return words::spike(inRange<std::uint8_t>(layer, 0, 8, "layer"), inRange<std::uint16_t>(feature, 0, 1023, "feature"),
                        inRange<std::uint8_t>(y, 0, 63, "y"), inRange<std::uint8_t>(x, 0, 63, "x"), timestamp);
}

template <class C>
class ChipHandle : public ::emulation::ChipHandleOf<C> {
public:
    using InputEvent = typename C::InputEvent;
    using ::emulation::ChipHandleOf<C>::ChipHandleOf;

    std::vector<InputEvent> inputEvents() const { return this->chip_->inputEvents(); }
    std::uint64_t inputEventCount() const { return this->chip_->inputEventCount(); }
    // Waits until the chip holds n parsed events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, int timeoutMs) const
    {
        return this->chip_->awaitInputEvents(n, this->timeout(timeoutMs));
    }
    // A chip register's value, -1 while it was never written.
    int chipRegister(int layer, int type, int index) const
    {
        using ::emulation::inRange;
        const auto value = this->chip_->chipRegister(inRange<std::uint8_t>(layer, 0, 15, "layer"),
                                                     inRange<std::uint8_t>(type, 0, 3, "type"),
                                                     inRange<std::uint8_t>(index, 0, 15, "index"));
        return value ? int{*value} : -1;
    }
    // Registers the chip holds.
    std::uint64_t registerCount() const { return this->chip_->registerCount(); }
    bool answersRequests() const { return this->chip_->answersRequests(); }
    // Output words: a spike of CNN layer 0 to 8, a DVS event, a reply word (ValueError
    // for a field that does not fit).
    std::uint64_t spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp) const
    {
        return emulated::spikeWord(layer, feature, y, x, timestamp);
    }
    std::uint64_t dvsWord(bool p, int y, int x, std::uint32_t timestamp) const
    {
        using ::emulation::inRange;
        return words::dvs(p, inRange<std::uint8_t>(y, 0, 127, "y"), inRange<std::uint8_t>(x, 0, 127, "x"), timestamp);
    }
    std::uint64_t replyWord(std::uint32_t value) const
    {
        return words::reply(::emulation::inRange<std::uint32_t>(value, 0, 0x1FFFFF, "value"));
    }
};

} // namespace chip::cnn::emulated
