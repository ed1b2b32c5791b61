#pragma once
// Whether a mirel2b configuration can be written to the chip, with every problem
// explained. Each check writes one line per bad value to a report and answers whether
// all passed; composite checks add a summary line for a failed part. Nothing here throws
// for a bad configuration: the caller decides what a failed check means. The checks of
// the parts mirel2 has too are those of every chip of the design
// (chip/cnn/ConfigValidation.hpp); the DVS filter and the sensor test setting are
// mirel2b's own.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "chip/cnn/ConfigLimits.hpp"
#include "chip/cnn/ConfigValidation.hpp"
#include "chip/cnn/FeatureSpace.hpp"
#include "mirel2b/Configuration.hpp"

namespace mirel2b {

// ---- limits: those of every chip of the design, and the DVS filter's ------------------------

using namespace chip::cnn::limits;

inline constexpr std::uint8_t MIN_DVS_FILTER_SIZE = 0;
inline constexpr std::uint8_t MAX_DVS_FILTER_SIZE = 7;
inline constexpr std::uint8_t DVS_FILTER_MONITOR_TAG_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_MONITOR_TAG_MAX = 15;
inline constexpr std::uint8_t MIN_DIG_SENSOR_TEST = 0;
inline constexpr std::uint8_t MAX_DIG_SENSOR_TEST = 15;
inline constexpr std::uint8_t DVS_FILTER_PULSE_TIMING_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_PULSE_TIMING_MAX = 63;
inline constexpr std::uint8_t DVS_FILTER_READ_DATA_READY_TIMING_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_READ_DATA_READY_TIMING_MAX = 3;
inline constexpr std::uint8_t DVS_FILTER_CLK_SETUP_TIMING_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_CLK_SETUP_TIMING_MAX = 63;

// The whole check into a fresh report: (valid, report text, empty when valid).
std::pair<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration);

} // namespace mirel2b

namespace mirel2b::configuration {

// The checks of the shared records: one CNN layer (`layer`, 0 to 8, picks its memory
// limits and names it in summaries; std::out_of_range for a layer of 9 or more), its
// dimensions and destinations, the DVS layer, the readout, and the factory and debug
// parts.
using chip::cnn::configuration::validate;

// The whole configuration: the feature-space checks, then every layer, the DVS layer,
// the DVS filter, the factory, debug and readout settings, each with its summary line.
bool validate(const MirelConfiguration& configuration, std::ostream& report);
bool validate(const DvsFilterConfig& config, std::ostream& report);
bool validate(const DvsFilterFactoryConfig& config, std::ostream& report);
bool validate(const FactoryConfig& config, std::ostream& report);
bool validate(const DvsDebugConfig& config, std::ostream& report);
bool validate(const DvsFilterDebugConfig& config, std::ostream& report);
bool validate(const DebugConfig& config, std::ostream& report);

// ---- layer geometry ---------------------------------------------------------------------------

// Output size of one axis against floor((input - kernel + 2 * padding) / stride) + 1.
// std::invalid_argument for a stride of 0.
using chip::cnn::validateInOutDim;
using chip::cnn::validateInOutDimX;
using chip::cnn::validateInOutDimY;

// A layer's tensors and their kill bits against the shapes its dimensions call for.
using chip::cnn::validateBiasesSizeMatchConfig;
using chip::cnn::validateNeuronStatesSizeMatchConfig;
using chip::cnn::validateWeightsSizeMatchConfig;

// Memory entries a layer needs, as signed numbers; 0 neuron entries where the kernel is
// wider than the padded input.
std::int64_t computeWeightMemory(const CnnLayerConfig& config);
std::int64_t computeNeuronMemory(const CnnLayerConfig& config);

// ---- feature space ----------------------------------------------------------------------------

using chip::cnn::FeatureRange;
using chip::cnn::LayerInputRanges;
using chip::cnn::layerToString;
using chip::cnn::reportGaps;
using chip::cnn::reportOverlaps;

using chip::cnn::generateLayerInputRanges;
using chip::cnn::validateContiguousFeatureSpace;
using chip::cnn::validateFeatureCount;
using chip::cnn::validateInputFeatureSpaceSize;

} // namespace mirel2b::configuration
