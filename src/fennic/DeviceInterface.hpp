#pragma once
// What a fennic model needs of the chip's device: batches of input events in, the chip's
// output events out.
#include "chip/Device.hpp"
#include "fennic/FennicFamily.hpp"

namespace fennic {

using FennicDeviceAPIInterface = chip::Device<Family>;

} // namespace fennic
