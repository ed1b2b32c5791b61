#pragma once
// A mirel configuration as the chip's write events: 9 CNN layers (their 31 registers,
// then every weight, bias and neuron state), the readout (core 12), the input interface
// (core 13) and the DVS (core 14). Translation never validates.
#include <cstdint>
#include <vector>

#include "mirel/ConfigurationRegisters.hpp"
#include "mirel/Event.hpp"

namespace mirel::event {

using configuration::CNNLayerConfig;
using configuration::CNNLayerDebugConfig;
using configuration::CNNLayerFactorySettings;
using configuration::DebugConfig;
using configuration::DVSLayerConfig;
using configuration::DVSProbePoint;
using configuration::FactorySettings;
using configuration::MirelConfiguration;
using configuration::ReadoutConfig;
using configuration::ReadoutProbePoint;

// Appenders add after what `events` holds and keep what they appended when they fail
// (std::out_of_range for a tensor element its kill bits or values do not cover).
void weightsArrayToEvents(std::uint64_t layer, const util::tensor::Array4Int8& weights,
                          const util::tensor::Array4Bool& kills, std::vector<InputEvent>& events);
void biasArrayToEvents(std::uint64_t layer, const util::tensor::Array1Int16& biases,
                       const util::tensor::Array1Bool& kills, std::vector<InputEvent>& events);
void neuronStatesArrayToEvents(std::uint64_t layer, const util::tensor::Array3Int16& neurons,
                               const util::tensor::Array3Bool& kills, std::vector<InputEvent>& events);
void cnnLayerConfigToEvent(const CNNLayerConfig& config, const CNNLayerFactorySettings& factory,
                           const CNNLayerDebugConfig& debug, std::uint64_t layer, std::vector<InputEvent>& events);
void readoutConfigToEvent(const ReadoutConfig& readout, const FactorySettings& factory, ReadoutProbePoint probe,
                          std::vector<InputEvent>& events);
void inputInterfaceConfigToEvent(const DebugConfig& debug, const FactorySettings& factory,
                                 std::vector<InputEvent>& events);
void dvsLayerConfigToEvent(const DVSLayerConfig& dvs, DVSProbePoint probe, std::vector<InputEvent>& events);
void mirelConfigurationToEvent(const MirelConfiguration& configuration, std::vector<InputEvent>& events);
// A new vector; on an error nothing of it is kept.
std::vector<InputEvent> mirelConfigurationToEvent(const MirelConfiguration& configuration);

} // namespace mirel::event
