#pragma once
// A fennic configuration as the chip's write events: 9 CNN layers (their 31 registers,
// then every weight, bias and neuron state), the readout (core 12), the input interface
// (core 13) and the DVS (core 14). Translation never validates.
#include <cstdint>
#include <vector>

#include "fennic/ConfigurationRegisters.hpp"
#include "fennic/Event.hpp"

namespace fennic::event {
#define MIRELDESIGN_ROOT FennicConfiguration
#define MIRELDESIGN_TO_EVENTS fennicConfigurationToEvent
#include "chip/mireldesign/TranslationFunctions.inc"
} // namespace fennic::event
