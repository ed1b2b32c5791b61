#pragma once
// What a chip's model needs of its device, for a family F: batches of the family's
// input events in, its output events out. A board-link module is one such device, a
// test double another.
#include <cstddef>
#include <functional>
#include <iterator>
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

    // Appends what the chip sent to `out`, in order, about `maxEvents` at most (a device
    // may go past it by what it cannot split); answers whether more is waiting. A device
    // that cannot split its reads appends everything.
    virtual bool readInto(std::vector<OutputEvent>& out, std::size_t maxEvents)
    {
        (void)maxEvents;
        auto events = read();
        if (out.empty()) out.swap(events);
        else out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
        return false;
    }

    // Asks the device to call `wake` (on any thread) whenever output arrives that the
    // next read would take, so its reader may sleep until then; an empty function ends
    // that. False when the device cannot: its reader then has to look from time to time.
    virtual bool wakeOnOutput(std::function<void()> wake)
    {
        (void)wake;
        return false;
    }
};

} // namespace chip
