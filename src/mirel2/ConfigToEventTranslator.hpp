#pragma once
// A whole configuration as the ordered list of write events that configure the chip:
// per CNN layer its kernel, bias and neuron registers, then its weights, biases and
// initial neuron states as memory writes (each with its kill bit); then the readout,
// input-interface and DVS registers, all as on every chip of the design
// (chip/cnn/ConfigToEvents.hpp, chip/cnn/ConfigRegisters.hpp); mirel2's DVS block has
// only the fields every chip has. Nothing is validated here: the caller validates first.
// Every tensor element is read through its offsets with a range test, so a tensor whose
// values fall short raises std::out_of_range instead of being read past.
#include <vector>

#include "mirel2/Configuration.hpp"
#include "mirel2/Event.hpp"

namespace mirel2::event {

using InputEventList = std::vector<InputEvent>;

// The whole list; nothing of it when an element read fails.
InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration);

} // namespace mirel2::event
