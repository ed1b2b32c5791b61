#pragma once
// What an ocel128 model needs of the sensor's device: batches of input events in, the
// sensor's output events out.
#include "chip/Device.hpp"
#include "ocel128/Ocel128Family.hpp"

namespace ocel128 {

using Ocel128DeviceAPIInterface = chip::Device<Family>;

} // namespace ocel128
