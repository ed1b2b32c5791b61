#pragma once
// What a program holds of an emulated mirel2b chip (board.chip() on a mirel2b test
// board): the chip base's records and script player, the events the chip parsed, its
// registers, and the output words it can be scripted with. The chip is filed for the
// mirel2b test board's FX3 board (chip-set id 8).
#include <cstdint>
#include <memory>
#include <vector>

#include "emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/BaseClasses.hpp"
#include "mirel2b/Event.hpp"
#include "mirel2b/emulation/Chip.hpp"

namespace mirel2b::emulated {

class ChipHandle : public ::emulation::ChipHandleOf<Chip> {
public:
    using ChipHandleOf::ChipHandleOf;

    std::vector<event::InputEvent> inputEvents() const;
    std::uint64_t inputEventCount() const;
    // Waits until the chip holds n parsed events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, int timeoutMs) const;
    // A chip register's value, -1 while it was never written.
    int chipRegister(int layer, int type, int index) const;
    // Registers the chip holds.
    std::uint64_t registerCount() const;
    bool answersRequests() const;
    // Output words: a spike of CNN layer 0 to 8, a DVS event, a reply word (ValueError
    // for a field that does not fit).
    std::uint64_t spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp) const;
    std::uint64_t dvsWord(bool p, int y, int x, std::uint32_t timestamp) const;
    std::uint64_t replyWord(std::uint32_t value) const;
};

} // namespace mirel2b::emulated

EMULATION_LINK_CHIPS(mirel2bChips);

KESTRUM_MEMBERS(mirel2b::emulated::ChipHandle, "_emulation::Mirel2bChip", (), ());
KESTRUM_BASES(mirel2b::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(mirel2b::emulated::ChipHandle, KESTRUM_FUNCTION(inputEvents), KESTRUM_FUNCTION(inputEventCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputEvents), KESTRUM_FUNCTION(chipRegister),
                  KESTRUM_FUNCTION(registerCount), KESTRUM_FUNCTION(answersRequests), KESTRUM_FUNCTION(spikeWord),
                  KESTRUM_FUNCTION(dvsWord), KESTRUM_FUNCTION(replyWord));
