#pragma once
// What a program holds of an emulated mirel2 chip (board.chip() on a board whose
// profile carries one): the chip base's records and script player, the events the chip
// parsed, as the host's own input events, and the spike words it sends. The chip is
// filed for the mirel2 dev kit's FX3 board (chip-set id 4).
#include <cstdint>
#include <memory>
#include <vector>

#include "emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/BaseClasses.hpp"
#include "mirel2/Event.hpp"
#include "mirel2/emulation/Chip.hpp"

namespace mirel2::emulated {

class ChipHandle : public ::emulation::ChipHandleOf<Chip> {
public:
    using ChipHandleOf::ChipHandleOf;

    std::vector<event::InputEvent> inputEvents() const;
    std::uint64_t inputEventCount() const;
    // Waits until the chip holds n parsed events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, int timeoutMs) const;
    // The output word of a spike of CNN layer 0 to 8.
    std::uint64_t spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp) const;
};

// The output word of a spike of CNN layer 0 to 8; ValueError for a field that does not fit.
std::uint64_t spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp);
// The host's record of an event the chip parsed.
event::InputEvent hostEvent(const InputEvent& parsed);

} // namespace mirel2::emulated

EMULATION_LINK_CHIPS(mirel2Chips);

KESTRUM_MEMBERS(mirel2::emulated::ChipHandle, "_emulation::Mirel2Chip", (), ());
KESTRUM_BASES(mirel2::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(mirel2::emulated::ChipHandle, KESTRUM_FUNCTION(inputEvents), KESTRUM_FUNCTION(inputEventCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputEvents), KESTRUM_FUNCTION(spikeWord));
