#pragma once
// Whether a configuration can be written to the chip, with every problem explained.
// Each check writes one line per bad value to a report and answers whether all
// passed; composite checks add a summary line for a failed part. Nothing here throws
// for a bad configuration: the caller decides what a failed check means.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>

#include "chip/cnn/ConfigLimits.hpp"
#include "chip/cnn/ConfigValidation.hpp"
#include "mirel2/Configuration.hpp"
#include "mirel2/FeatureSpace.hpp"

namespace mirel2 {

// ---- limits (those of every chip of the design) ----------------------------------------

using chip::cnn::CNN_STRIDE_VALUES;
using chip::cnn::CNN_MIN_PADDING;
using chip::cnn::CNN_MAX_PADDING;
using chip::cnn::CNN_MIN_KERNEL_SIZE;
using chip::cnn::CNN_MAX_KERNEL_SIZE;
using chip::cnn::CNN_MIN_FEATURE_NUMBER;
using chip::cnn::CNN_MAX_FEATURE_NUMBER;
using chip::cnn::CNN_MIN_INPUT_FEATURE_SIZE;
using chip::cnn::CNN_MAX_INPUT_FEATURE_SIZE;
using chip::cnn::CNN_MIN_OUTPUT_FEATURE_SIZE;
using chip::cnn::CNN_MAX_OUTPUT_FEATURE_SIZE;
using chip::cnn::CNN_DESTINATION_MIN_FEATURE_SHIFT;
using chip::cnn::CNN_DESTINATION_MAX_FEATURE_SHIFT;
using chip::cnn::CNN_POOLING_VALUES;
using chip::cnn::CNN_MIN_HIGH_THRESHOLD;
using chip::cnn::CNN_MAX_HIGH_THRESHOLD;
using chip::cnn::CNN_MIN_LOW_THRESHOLD;
using chip::cnn::CNN_MAX_LOW_THRESHOLD;
using chip::cnn::DVS_MIN_ORDINATE;
using chip::cnn::DVS_MAX_ORDINATE;
using chip::cnn::DVS_POOLING_VALUES;
using chip::cnn::CNN_BIST_READ_TIMING_MIN;
using chip::cnn::CNN_BIST_READ_TIMING_MAX;
using chip::cnn::MIN_INPUT_ADDRESS_INTERPRETATION_MODE;
using chip::cnn::MAX_INPUT_ADDRESS_INTERPRETATION_MODE;
using chip::cnn::MIN_P2S_INPUT_MODE;
using chip::cnn::MAX_P2S_INPUT_MODE;
using chip::cnn::MIN_NEURON_CLOCK_DELAY;
using chip::cnn::MAX_NEURON_CLOCK_DELAY;
using chip::cnn::MIN_NEURON_RESET_DELAY;
using chip::cnn::MAX_NEURON_RESET_DELAY;
using chip::cnn::MIN_SRAM_TIMING_CLOCK_PULSE;
using chip::cnn::MAX_SRAM_TIMING_CLOCK_PULSE;
using chip::cnn::MIN_SRAM_TIMING_CLOCK_SETUP;
using chip::cnn::MAX_SRAM_TIMING_CLOCK_SETUP;
using chip::cnn::MIN_SRAM_TIMING_MACRO_READ;
using chip::cnn::MAX_SRAM_TIMING_MACRO_READ;
using chip::cnn::DVS_CURRENT_CONTROL_MIN;
using chip::cnn::DVS_CURRENT_CONTROL_MAX;
using chip::cnn::DVS_SENSOR_IOUT_MIN;
using chip::cnn::DVS_SENSOR_IOUT_MAX;
using chip::cnn::IN_INTERFACE_HANDSHAKE_DELAY_MIN;
using chip::cnn::IN_INTERFACE_HANDSHAKE_DELAY_MAX;
using chip::cnn::IN_INTERFACE_SYNC_DECODER_DELAY_MIN;
using chip::cnn::IN_INTERFACE_SYNC_DECODER_DELAY_MAX;
using chip::cnn::IN_INTERFACE_OUT_CHANNEL_NUM_MIN;
using chip::cnn::IN_INTERFACE_OUT_CHANNEL_NUM_MAX;
using chip::cnn::weightsMemorySize;
using chip::cnn::neuronsMemorySize;

// The layer's entry; std::out_of_range "array::at..." for a layer of 9 or more.
std::uint64_t getMaximumWeightMemory(std::uint8_t layer);
std::uint64_t getMaximumNeuronMemory(std::uint8_t layer);

// (input - kernel + 2 * padding) / stride + 1 in 32-bit integers, truncated toward zero
// and cut to 16 bits. std::invalid_argument for a stride of 0.
using chip::cnn::getOutputSize;

// The whole check into a fresh report: (valid, report text, empty when valid).
std::tuple<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration);

} // namespace mirel2

namespace mirel2::configuration {

// The whole configuration: the feature-space checks, then every layer, the DVS layer,
// the factory, debug and readout settings, each with its summary line.
bool validate(const MirelConfiguration& configuration, std::ostream& report);

// One CNN layer; `layer` (0 to 8) picks its memory limits and names it in summaries.
bool validate(const CnnLayerConfig& config, std::size_t layer, std::ostream& report);
bool validate(const CnnLayerDimensions& dimensions, std::ostream& report);
bool validate(const CnnLayerDestination& destination, std::ostream& report);
bool validate(const DvsLayerConfig& config, std::ostream& report);
bool validate(const DvsLayerDestination& destination, std::ostream& report);
bool validate(const ReadoutConfig& config, std::ostream& report);
bool validate(const FactoryConfig& config, std::ostream& report);
bool validate(const CnnLayerFactoryConfig& config, std::ostream& report);
bool validate(const TimingControlSRAM& timing, std::ostream& report);
bool validate(const NeuronConfig& neuron, std::ostream& report);
bool validate(const DvsCoreFactoryConfig& config, std::ostream& report);
bool validate(const DebugConfig& config, std::ostream& report);
bool validate(const CnnLayerDebugConfig& config, std::ostream& report);

// Output size of one axis against floor((input - kernel + 2 * padding) / stride) + 1.
// std::invalid_argument for a stride of 0.
using chip::cnn::validateInOutDim;
bool validateInOutDimX(const CnnLayerConfig& config, std::ostream& report);
bool validateInOutDimY(const CnnLayerConfig& config, std::ostream& report);

// The tensors of a layer against the shapes its dimensions call for: a value tensor and
// its kill bits each.
bool validateWeightsSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report);
bool validateBiasesSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report);
bool validateNeuronStatesSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report);

// Memory entries a layer needs; meaningful for layers whose geometry passed its check.
std::uint64_t computeWeightMemory(const CnnLayerConfig& config);
std::uint64_t computeNeuronMemory(const CnnLayerConfig& config);

} // namespace mirel2::configuration
