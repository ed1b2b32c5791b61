#pragma once
// What a mirel model needs of the chip's device: batches of input events in, the chip's
// output events out.
#include "chip/Device.hpp"
#include "mirel/MirelFamily.hpp"

namespace mirel {

using MirelDeviceAPIInterface = chip::Device<Family>;

} // namespace mirel
