#pragma once
// What a mirel2 model needs of the chip's device: batches of input events in, the
// chip's output events out.
#include <vector>

#include "device/DeviceAPI.hpp"
#include "mirel2/Event.hpp"

namespace mirel2 {

class Mirel2DeviceAPIInterface : public device::DeviceAPI {
public:
    // Everything the chip sent since the last read; never waits.
    virtual std::vector<event::OutputEvent> read() = 0;
    // Sends the batch to the chip; never waits for it.
    virtual void write(const std::vector<event::InputEvent>& events) = 0;
};

} // namespace mirel2
