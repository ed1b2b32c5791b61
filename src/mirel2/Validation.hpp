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

using namespace chip::cnn::limits;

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
