#pragma once
// What a chip's model needs of its device, for a family F: batches of the family's
// input events in, its output events out. A board-link module is one such device, a
// test double another.
#include <vector>

#include "device/DeviceAPI.hpp"

namespace chip {

template <class F>
class Device : public device::DeviceAPI {
public:
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;

    // Everything the chip sent since the last read; never waits.
    virtual std::vector<OutputEvent> read() = 0;
    // Sends the batch to the chip; never waits for it. A batch the family's encoder
    // refuses raises and sends nothing.
    virtual void write(const std::vector<InputEvent>& events) = 0;
};

} // namespace chip
