#pragma once
// What a mirel2 model needs of the chip's device: batches of input events in, the
// chip's output events out.
#include "chip/Device.hpp"
#include "mirel2/Mirel2Family.hpp"

namespace mirel2 {

using Mirel2DeviceAPIInterface = chip::Device<Family>;

} // namespace mirel2
