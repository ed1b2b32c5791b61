#pragma once
// The requests that the CNN chips will answer, collected from the batches the host
// sends, over a family's InputEvent variant of the shared records
// (chip/cnn/EventRecords.hpp). While collecting, the chip answers every register write
// twice and every register or memory read once, with reply words that carry no address;
// the queue records, in order, the request each reply will answer. The readout configuration write (layer 12, index 14, any type)
// turns collecting on when bit 6 or 7 of its data is set and off otherwise, and waits
// for one reply itself when collecting was on before it or is on after it.
#include <cstdint>
#include <deque>
#include <variant>
#include <vector>

#include "chip/cnn/EventRecords.hpp"

namespace chip::cnn {

inline constexpr std::uint8_t READOUT_CONFIGURATION_INDEX = 14;

// Appends this batch's requests to `pending`; returns the collecting state after the batch.
template <class InputEvent>
bool collectRequests(std::deque<InputEvent>& pending, bool collecting, const std::vector<InputEvent>& events)
{
    using F = event::FamilyOf<InputEvent>;
    using RegisterWrite = event::WriteRegisterValue<F>;
    using RegisterRead = event::ReadRegisterValue<F>;
    using MemoryRead = event::ReadMemoryValue<F>;
    for (const auto& event : events) {
        if (const auto* write = std::get_if<RegisterWrite>(&event)) {
            if (write->layer == 12 && write->index == READOUT_CONFIGURATION_INDEX) {
                const bool on = (write->data & 0xC0) != 0;
                if (collecting || on) pending.push_back(event);
                if (collecting && on) pending.push_back(event);
                collecting = on;
                continue;
            }
            if (collecting) {
                pending.push_back(event);
                pending.push_back(event);
            }
        } else if (collecting && (std::holds_alternative<RegisterRead>(event) ||
                                  std::holds_alternative<MemoryRead>(event))) {
            pending.push_back(event);
        }
    }
    return collecting;
}

} // namespace chip::cnn
