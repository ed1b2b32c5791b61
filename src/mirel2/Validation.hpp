#pragma once
// Whether a configuration can be written to the chip, with every problem explained.
// Each check writes one line per bad value to a report and answers whether all
// passed; composite checks add a summary line for a failed part. Nothing here throws
// for a bad configuration: the caller decides what a failed check means. The checks are
// those of every chip of the design (chip/cnn/ConfigValidation.hpp); mirel2 has no
// parts of its own.
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>

#include "chip/cnn/ConfigLimits.hpp"
#include "chip/cnn/ConfigValidation.hpp"
#include "chip/cnn/FeatureSpace.hpp"
#include "mirel2/Configuration.hpp"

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

// The checks of the shared records: one CNN layer (`layer`, 0 to 8, picks its memory
// limits and names it in summaries), its dimensions and destinations, the DVS layer,
// the readout, and the factory and debug parts.
using chip::cnn::configuration::validate;

// The whole configuration: the feature-space checks, then every layer, the DVS layer,
// the factory, debug and readout settings, each with its summary line.
bool validate(const MirelConfiguration& configuration, std::ostream& report);
bool validate(const FactoryConfig& config, std::ostream& report);
bool validate(const DebugConfig& config, std::ostream& report);

// Output size of one axis against floor((input - kernel + 2 * padding) / stride) + 1.
// std::invalid_argument for a stride of 0.
using chip::cnn::validateInOutDim;
using chip::cnn::validateInOutDimX;
using chip::cnn::validateInOutDimY;

// The tensors of a layer against the shapes its dimensions call for: a value tensor and
// its kill bits each.
using chip::cnn::validateBiasesSizeMatchConfig;
using chip::cnn::validateNeuronStatesSizeMatchConfig;
using chip::cnn::validateWeightsSizeMatchConfig;

// Memory entries a layer needs; meaningful for layers whose geometry passed its check.
using chip::cnn::computeNeuronMemory;
using chip::cnn::computeWeightMemory;

// ---- feature space ----------------------------------------------------------------------------
// How the layers' feature spaces fit together (chip/cnn/FeatureSpace.hpp); run in this
// order by the whole validation, each check building its own ranges.

using chip::cnn::FeatureRange;
using chip::cnn::LayerInputRanges;
using chip::cnn::layerToString;
using chip::cnn::reportGaps;
using chip::cnn::reportOverlaps;

using chip::cnn::generateLayerInputRanges;
using chip::cnn::validateContiguousFeatureSpace;
using chip::cnn::validateFeatureCount;
using chip::cnn::validateInputFeatureSpaceSize;

} // namespace mirel2::configuration
