#pragma once
// A whole configuration as the ordered list of write events that configure the chip:
// per CNN layer its kernel, bias and neuron registers, then its weights, biases and
// initial neuron states as memory writes (each with its kill bit); then the readout,
// input-interface and DVS registers. Nothing is validated here: the caller validates
// first. Every tensor element is read through its offsets with a range test, so a
// tensor whose values fall short raises std::out_of_range instead of being read past.
#include <cstdint>
#include <utility>
#include <vector>

#include "chip/cnn/ConfigToEvents.hpp"
#include "mirel2/ConfigToRegister.hpp"
#include "mirel2/Configuration.hpp"
#include "mirel2/Event.hpp"

namespace mirel2::event {

using InputEventList = std::vector<InputEvent>;
using RegisterValues = chip::cnn::RegisterValues;

// One WriteRegisterValue {layer, type, index, value} per pair, in order.
void assembleWriteRegisterValue(const RegisterValues& registers, std::uint8_t layer, std::uint8_t type,
                                InputEventList& events);

// Memory writes, appended to `events`. Addresses pack indices into bit fields of the
// widths their extents need: weights (input feature, output feature, kernel position
// with the third index fastest, from bit 0 up), neuron states (feature, x, y).
void weightsArrayToEvents(std::uint64_t layer, const util::tensor::Array4Int8& weights,
                          const util::tensor::Array4Bool& killBits, InputEventList& events);
void biasArrayToEvents(std::uint64_t layer, const util::tensor::Array1Int16& biases,
                       const util::tensor::Array1Bool& killBits, InputEventList& events);
void neuronStatesArrayToEvents(std::uint64_t layer, const util::tensor::Array3Int16& states,
                               const util::tensor::Array3Bool& killBits, InputEventList& events);

// Register groups of one CNN layer, and the layer's whole sequence.
void cnnLayerConfigToKernelEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                                 const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events);
void cnnLayerConfigToBiasEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                               const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events);
void cnnLayerConfigToNeuronEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                                 const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events);
void cnnLayerConfigToEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                           const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events);

void readoutConfigToEvent(const ReadoutConfig& readout, const FactoryConfig& factory, const ReadoutDebugConfig& debug,
                          InputEventList& events);
void inputInterfaceConfigToEvent(const IIDebugConfig& debug, const FactoryConfig& factory, InputEventList& events);
void dvsLayerConfigToEvent(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory,
                           const DvsDebugConfig& debug, InputEventList& events);

// The whole list; nothing of it when an element read fails.
InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration);

} // namespace mirel2::event
