#pragma once
// A mirel configuration as the chip's write events (chip/mireldesign/Translation.hpp): 9 CNN
// layers (their 31 registers, then every weight, bias and neuron state), the readout
// (core 12), the input interface (core 13) and the DVS (core 14). Translation never
// validates. Compiled once, in ConfigurationTranslation.cpp.
#include <vector>

#include "chip/mireldesign/Translation.hpp"
#include "mirel/Configuration.hpp"
#include "mirel/Event.hpp"

extern template struct chip::mireldesign::Translation<mirel::Tag>;

namespace mirel::event {

using Translation = chip::mireldesign::Translation<Tag>;

// Appends after what `events` holds, and keeps what it appended when it fails
// (std::out_of_range for a tensor element its kill bits or values do not cover,
// std::invalid_argument for a probe point that names no enumerator).
void mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration,
                               std::vector<InputEvent>& events);
// A new vector; on an error nothing of it is kept.
std::vector<InputEvent> mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration);

} // namespace mirel::event
