#pragma once
// The dev kit's power monitors' samples as measurement events.
#include <cstdint>
#include <vector>

#include "fennic/Event.hpp"
#include "tolvane/monitor/Ina226.hpp"

namespace fennic::event {

// Bus voltage, current and power of one monitor, in sample order, on `channel`; raw
// register and shunt-voltage samples are not measurements of the rail and are dropped.
std::vector<Measurement> decodeMonitorData(std::uint8_t channel,
                                           const std::vector<tolvane::monitor::ina226::OutputEvent>& samples);

} // namespace fennic::event
