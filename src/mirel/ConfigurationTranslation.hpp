#pragma once
// A mirel configuration as the chip's write events: 9 CNN layers (their 31 registers,
// then every weight, bias and neuron state), the readout (core 12), the input interface
// (core 13) and the DVS (core 14). Translation never validates.
#include <cstdint>
#include <vector>

#include "mirel/ConfigurationRegisters.hpp"
#include "mirel/Event.hpp"

namespace mirel::event {
#define MIRELDESIGN_ROOT MirelConfiguration
#define MIRELDESIGN_TO_EVENTS mirelConfigurationToEvent
#include "chip/mireldesign/TranslationFunctions.inc"
} // namespace mirel::event
