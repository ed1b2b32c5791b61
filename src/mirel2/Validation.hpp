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

#include "mirel2/Configuration.hpp"
#include "mirel2/FeatureSpace.hpp"

namespace mirel2 {

// ---- limits -----------------------------------------------------------------------------

inline constexpr std::array<std::uint8_t, 4> CNN_STRIDE_VALUES{1, 2, 4, 8};
inline constexpr std::uint8_t CNN_MIN_PADDING = 0;
inline constexpr std::uint8_t CNN_MAX_PADDING = 7;
inline constexpr std::uint8_t CNN_MIN_KERNEL_SIZE = 1;
inline constexpr std::uint8_t CNN_MAX_KERNEL_SIZE = 16;
inline constexpr std::uint16_t CNN_MIN_FEATURE_NUMBER = 1;
inline constexpr std::uint16_t CNN_MAX_FEATURE_NUMBER = 1024;
inline constexpr std::uint8_t CNN_MIN_INPUT_FEATURE_SIZE = 1;
inline constexpr std::uint8_t CNN_MAX_INPUT_FEATURE_SIZE = 128;
inline constexpr std::uint8_t CNN_MIN_OUTPUT_FEATURE_SIZE = 1;
inline constexpr std::uint8_t CNN_MAX_OUTPUT_FEATURE_SIZE = 64;
inline constexpr std::uint16_t CNN_DESTINATION_MIN_FEATURE_SHIFT = 0;
inline constexpr std::uint16_t CNN_DESTINATION_MAX_FEATURE_SHIFT = 1023;
inline constexpr std::array<std::uint8_t, 4> CNN_POOLING_VALUES{1, 2, 4, 8};
inline constexpr std::int16_t CNN_MIN_HIGH_THRESHOLD = 0;
inline constexpr std::int16_t CNN_MAX_HIGH_THRESHOLD = 32767;
inline constexpr std::int16_t CNN_MIN_LOW_THRESHOLD = -32768;
inline constexpr std::int16_t CNN_MAX_LOW_THRESHOLD = 0;
inline constexpr std::uint8_t DVS_MIN_ORDINATE = 0;
inline constexpr std::uint8_t DVS_MAX_ORDINATE = 127;
inline constexpr std::array<std::uint8_t, 3> DVS_POOLING_VALUES{1, 2, 4};
inline constexpr std::uint8_t CNN_BIST_READ_TIMING_MIN = 0;
inline constexpr std::uint8_t CNN_BIST_READ_TIMING_MAX = 3;
inline constexpr int MAX_INPUT_ADDRESS_INTERPRETATION_MODE = 3;
inline constexpr int MAX_P2S_INPUT_MODE = 3;
inline constexpr std::uint8_t MIN_NEURON_CLOCK_DELAY = 0;
inline constexpr std::uint8_t MAX_NEURON_CLOCK_DELAY = 7;
inline constexpr std::uint8_t MIN_NEURON_RESET_DELAY = 0;
inline constexpr std::uint8_t MAX_NEURON_RESET_DELAY = 7;
inline constexpr std::uint8_t MIN_SRAM_TIMING_CLOCK_PULSE = 0;
inline constexpr std::uint8_t MAX_SRAM_TIMING_CLOCK_PULSE = 63;
inline constexpr std::uint8_t MIN_SRAM_TIMING_CLOCK_SETUP = 0;
inline constexpr std::uint8_t MAX_SRAM_TIMING_CLOCK_SETUP = 63;
inline constexpr std::uint8_t MIN_SRAM_TIMING_MACRO_READ = 0;
inline constexpr std::uint8_t MAX_SRAM_TIMING_MACRO_READ = 3;
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MIN = 0;
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MAX = 15;
inline constexpr std::uint8_t DVS_SENSOR_IOUT_MIN = 0;
inline constexpr std::uint8_t DVS_SENSOR_IOUT_MAX = 63;
inline constexpr std::uint8_t IN_INTERFACE_HANDSHAKE_DELAY_MIN = 0;
inline constexpr std::uint8_t IN_INTERFACE_HANDSHAKE_DELAY_MAX = 7;
inline constexpr std::uint8_t IN_INTERFACE_SYNC_DECODER_DELAY_MIN = 0;
inline constexpr std::uint8_t IN_INTERFACE_SYNC_DECODER_DELAY_MAX = 7;
inline constexpr std::uint8_t IN_INTERFACE_OUT_CHANNEL_NUM_MIN = 1;
inline constexpr std::uint8_t IN_INTERFACE_OUT_CHANNEL_NUM_MAX = 3;

// Entries of each CNN layer's weight and neuron memories.
inline constexpr std::array<std::uint64_t, 9> weightsMemorySize{16384, 16384, 16384, 32768, 32768,
                                                                65536, 65536, 16384, 16384};
inline constexpr std::array<std::uint64_t, 9> neuronsMemorySize{65536, 65536, 65536, 32768, 32768,
                                                                16384, 16384, 16384, 16384};

// The layer's entry; std::out_of_range "array::at..." for a layer of 9 or more.
std::uint64_t getMaximumWeightMemory(std::uint8_t layer);
std::uint64_t getMaximumNeuronMemory(std::uint8_t layer);

// (input - kernel + 2 * padding) / stride + 1 in 32-bit integers, truncated toward zero
// and cut to 16 bits. std::invalid_argument for a stride of 0.
std::uint16_t getOutputSize(std::uint16_t inputSize, std::uint8_t kernelSize, std::uint8_t padding,
                            std::uint8_t stride);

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
bool validateInOutDim(std::uint16_t inputSize, std::uint16_t outputSize, std::uint8_t kernelSize,
                      std::uint8_t padding, std::uint8_t stride, const std::string& axis, std::ostream& report);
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
