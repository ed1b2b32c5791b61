#pragma once
// The requests that the CNN chips will answer, collected from the
// batches the host sends, over a family's InputEvent variant (`Events` names it and its
// WriteRegisterValue, ReadRegisterValue and ReadMemoryValue records). While collecting,
// the chip answers every register write twice and every register or memory read once,
// with reply words that carry no address; the queue records, in order, the request each
// reply will answer. The readout configuration write (layer 12, index 14, any type)
// turns collecting on when bit 6 or 7 of its data is set and off otherwise, and waits
// for one reply itself when collecting was on before it or is on after it.
#include <cstdint>
#include <deque>
#include <variant>
#include <vector>

namespace chip::cnn {

inline constexpr std::uint8_t READOUT_CONFIGURATION_INDEX = 14;

// Appends this batch's requests to `pending`; returns the collecting state after the batch.
template <class Events>
bool collectRequests(std::deque<typename Events::InputEvent>& pending, bool collecting,
                     const std::vector<typename Events::InputEvent>& events)
{
    for (const auto& event : events) {
        if (const auto* write = std::get_if<typename Events::WriteRegisterValue>(&event)) {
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
        } else if (collecting && (std::holds_alternative<typename Events::ReadRegisterValue>(event) ||
                                  std::holds_alternative<typename Events::ReadMemoryValue>(event))) {
            pending.push_back(event);
        }
    }
    return collecting;
}

} // namespace chip::cnn
