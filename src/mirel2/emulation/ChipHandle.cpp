#include "mirel2/emulation/ChipHandle.hpp"

#include <tuple>
#include <variant>

#include "emulation/PluggedUsbDevice.hpp"

namespace mirel2::emulated {

namespace {
// Each parsed record as the host's alternative of the same place, field for field (a
// field of another width does not compile).
template <class Host, class Parsed>
Host asHost(const Parsed& parsed)
{
    return std::apply([](const auto&... fields) { return Host{fields...}; }, parsed.fields());
}

template <std::size_t... I>
event::InputEvent toHost(const InputEvent& parsed, std::index_sequence<I...>)
{
    static_assert(std::variant_size_v<InputEvent> == std::variant_size_v<event::InputEvent>);
    event::InputEvent host;
    ((parsed.index() == I
          ? void(host = asHost<std::variant_alternative_t<I, event::InputEvent>>(std::get<I>(parsed)))
          : void()),
     ...);
    return host;
}
} // namespace

event::InputEvent hostEvent(const InputEvent& parsed)
{
    return toHost(parsed, std::make_index_sequence<std::variant_size_v<InputEvent>>{});
}

std::vector<event::InputEvent> ChipHandle::inputEvents() const
{
    std::vector<event::InputEvent> events;
    for (const auto& parsed : chip_->inputEvents()) events.push_back(hostEvent(parsed));
    return events;
}

std::uint64_t ChipHandle::inputEventCount() const { return chip_->inputEventCount(); }

bool ChipHandle::awaitInputEvents(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitInputEvents(n, timeout(timeoutMs));
}

std::uint64_t ChipHandle::spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp) const
{
    return emulated::spikeWord(layer, feature, y, x, timestamp);
}

std::uint64_t spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp)
{
    using ::emulation::inRange;
    // Each field as wide as the word has room for; nothing is cut into another value.
    return words::spike(inRange<std::uint8_t>(layer, 0, 8, "layer"), inRange<std::uint16_t>(feature, 0, 1023, "feature"),
                        inRange<std::uint8_t>(y, 0, 63, "y"), inRange<std::uint8_t>(x, 0, 63, "x"), timestamp);
}

} // namespace mirel2::emulated

// The mirel2 dev kit's FX3 board: the usual I2C chips (its rail DAC at 0x48, its current
// ADCs at 0x4E and 0x4F) and the chip at module 2.
const ::emulation::ChipRegistration mirel2Chips{
    {::emulation::fx3ChipSet(mirel2::emulated::Chip::ChipSetId),
     {"Mirel2DevKit", {}, &::emulation::installChip<mirel2::emulated::Chip, mirel2::emulated::ChipHandle>}},
};
