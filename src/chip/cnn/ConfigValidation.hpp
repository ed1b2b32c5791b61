#pragma once
// Validation of the records that the CNN chips share, written once over the shared
// records and the families' own (their C++ field names are the same). Each check writes
// one line per bad value to a report and answers whether all passed; composite checks
// add a summary line for a failed part. Nothing here throws for a bad configuration.
//
// The composite checks call `validate` on their parts unqualified, so each family's own
// overloads (found in its configuration namespace) take part: a family with more parts
// (a DVS filter, more debug settings) adds them where its records hold them.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "chip/cnn/ConfigLimits.hpp"
#include "chip/cnn/ConfigRecords.hpp"
#include "chip/cnn/FeatureSpace.hpp"
#include "util/Array.hpp"
#include "util/Validators.hpp"

namespace chip::cnn {

inline void requireStride(std::uint8_t stride)
{
    if (stride == 0) throw std::invalid_argument("A stride of 0 has no output size.");
}

// (input - kernel + 2 * padding) / stride + 1 in 32-bit integers, truncated toward zero
// and cut to 16 bits. std::invalid_argument for a stride of 0.
inline std::uint16_t getOutputSize(std::uint16_t inputSize, std::uint8_t kernelSize, std::uint8_t padding,
                                   std::uint8_t stride)
{
    requireStride(stride);
    const std::int32_t span = std::int32_t{inputSize} - kernelSize + 2 * std::int32_t{padding};
    return static_cast<std::uint16_t>(span / stride + 1);
}

// Output size of one axis against floor((input - kernel + 2 * padding) / stride) + 1.
// std::invalid_argument for a stride of 0.
inline bool validateInOutDim(std::uint16_t inputSize, std::uint16_t outputSize, std::uint8_t kernelSize,
                             std::uint8_t padding, std::uint8_t stride, const std::string& axis, std::ostream& report)
{
    requireStride(stride);
    const double span = double(inputSize) - double(kernelSize) + 2.0 * double(padding);
    const auto expected = static_cast<std::int64_t>(std::floor(span / stride)) + 1;
    return util::reportIfNotEqual(
        std::int64_t{outputSize}, expected,
        [&] { return "On " + axis + " floor((feature_size-filter_size+2*zero_padding)/stride+1)"; }, report);
}

bool validateInOutDimX(const auto& config, std::ostream& report)
{
    const auto& d = config.dimensions;
    return validateInOutDim(d.input_shape.size.x, d.output_shape.size.x, d.kernel_size, d.padding.x, d.stride.x, "x",
                            report);
}

bool validateInOutDimY(const auto& config, std::ostream& report)
{
    const auto& d = config.dimensions;
    return validateInOutDim(d.input_shape.size.y, d.output_shape.size.y, d.kernel_size, d.padding.y, d.stride.y, "y",
                            report);
}

namespace detail {
// Entries needed to address n values by bit fields: 2^ceil(log2 n), 1 for n <= 1.
inline unsigned ceilLog2(std::uint64_t n) { return n <= 1 ? 0 : static_cast<unsigned>(std::bit_width(n - 1)); }

// A tensor whose values do not fit its own dimensions and offsets cannot be laid out;
// one that entered through Python, JSON or an archive never is, one built in C++ may be.
template <class A>
bool reportIfInconsistent(const A& array, const char* name, std::ostream& report)
{
    const std::string problem = util::tensor::inconsistency(array);
    if (problem.empty()) return true;
    report << name << " is inconsistent: " << problem << '\n';
    return false;
}

// A value tensor and its kill bits against one expected shape; all four checks run.
template <class Values, class Kills, class Shape>
bool reportTensorPair(const Values& values, const char* valuesName, const Kills& kills, const char* killsName,
                      const Shape& expected, std::ostream& report)
{
    bool valid = util::reportIfDimensionNotMatch(values, expected, valuesName, report);
    valid = util::reportIfDimensionNotMatch(kills, expected, killsName, report) && valid;
    valid = reportIfInconsistent(values, valuesName, report) && valid;
    valid = reportIfInconsistent(kills, killsName, report) && valid;
    return valid;
}

// Whether input + 2 * padding - kernel is negative on an axis: no output at all.
inline bool emptyOutput(std::uint8_t input, std::uint8_t padding, std::uint8_t kernel)
{
    return std::int32_t{input} + 2 * std::int32_t{padding} - kernel < 0;
}
} // namespace detail

// The tensors of a layer against the shapes its dimensions call for: a value tensor and
// its kill bits each.
bool validateWeightsSizeMatchConfig(const auto& config, std::ostream& report)
{
    return detail::reportTensorPair(config.weights, "Weights array", config.weights_kill_bit, "Weights kill bit array",
                                    config.dimensions.getWeightsArrayDimensions(), report);
}

bool validateBiasesSizeMatchConfig(const auto& config, std::ostream& report)
{
    return detail::reportTensorPair(config.biases, "Biases array", config.biases_kill_bit, "Biases kill bit array",
                                    config.dimensions.getBiasesArrayDimensions(), report);
}

bool validateNeuronStatesSizeMatchConfig(const auto& config, std::ostream& report)
{
    return detail::reportTensorPair(config.neurons_initial_value, "Neuron values", config.neurons_value_kill_bit,
                                    "Neuron values kill bit", config.dimensions.getNeuronStatesArrayDimensions(),
                                    report);
}

// Memory entries a layer needs, in 64 bits: for any layer that passed its geometry check
// the 32-bit result is the same, and values outside that check cannot overflow.
std::uint64_t computeWeightMemory(const auto& config)
{
    const auto& d = config.dimensions;
    const std::uint64_t kernelArea = std::uint64_t{d.kernel_size} * d.kernel_size;
    return std::uint64_t{d.input_shape.feature_count}
           << (detail::ceilLog2(d.output_shape.feature_count) + detail::ceilLog2(kernelArea));
}

std::uint64_t computeNeuronMemory(const auto& config)
{
    const auto& d = config.dimensions;
    if (detail::emptyOutput(d.input_shape.size.x, d.padding.x, d.kernel_size) ||
        detail::emptyOutput(d.input_shape.size.y, d.padding.y, d.kernel_size))
        return 0;
    const std::uint16_t outX = getOutputSize(d.input_shape.size.x, d.kernel_size, d.padding.x, d.stride.x);
    const std::uint16_t outY = getOutputSize(d.input_shape.size.y, d.kernel_size, d.padding.y, d.stride.y);
    return std::uint64_t{d.output_shape.feature_count} << (detail::ceilLog2(outX) + detail::ceilLog2(outY));
}

// ---- single records ------------------------------------------------------------------------

bool validateDimensions(const auto& dimensions, std::ostream& report)
{
    const auto& in = dimensions.input_shape;
    const auto& out = dimensions.output_shape;
    using util::reportIfNotInRange;
    bool valid = util::reportIfNotInArray(dimensions.stride.x, CNN_STRIDE_VALUES, "Stride x", report);
    valid = util::reportIfNotInArray(dimensions.stride.y, CNN_STRIDE_VALUES, "Stride y", report) && valid;
    valid = reportIfNotInRange(dimensions.padding.x, CNN_MIN_PADDING, CNN_MAX_PADDING, "Padding x", report) && valid;
    valid = reportIfNotInRange(dimensions.padding.y, CNN_MIN_PADDING, CNN_MAX_PADDING, "Padding y", report) && valid;
    valid = reportIfNotInRange(dimensions.kernel_size, CNN_MIN_KERNEL_SIZE, CNN_MAX_KERNEL_SIZE, "Kernel size",
                               report) &&
            valid;
    valid = reportIfNotInRange(in.feature_count, CNN_MIN_FEATURE_NUMBER, CNN_MAX_FEATURE_NUMBER,
                               "Input feature number", report) &&
            valid;
    valid = reportIfNotInRange(in.size.x, CNN_MIN_INPUT_FEATURE_SIZE, CNN_MAX_INPUT_FEATURE_SIZE,
                               "Input feature size x", report) &&
            valid;
    valid = reportIfNotInRange(in.size.y, CNN_MIN_INPUT_FEATURE_SIZE, CNN_MAX_INPUT_FEATURE_SIZE,
                               "Input feature size y", report) &&
            valid;
    valid = reportIfNotInRange(out.feature_count, CNN_MIN_FEATURE_NUMBER, CNN_MAX_FEATURE_NUMBER,
                               "Output feature number", report) &&
            valid;
    valid = reportIfNotInRange(out.size.x, CNN_MIN_OUTPUT_FEATURE_SIZE, CNN_MAX_OUTPUT_FEATURE_SIZE,
                               "Output feature size x", report) &&
            valid;
    valid = reportIfNotInRange(out.size.y, CNN_MIN_OUTPUT_FEATURE_SIZE, CNN_MAX_OUTPUT_FEATURE_SIZE,
                               "Output feature size y", report) &&
            valid;
    return valid;
}

bool validateCnnDestination(const auto& destination, std::ostream& report)
{
    bool valid = util::reportIfNotInRange(destination.layer, 0, 8, "Destination Layer", report);
    valid = util::reportIfNotInRange(destination.feature_shift, CNN_DESTINATION_MIN_FEATURE_SHIFT,
                                     CNN_DESTINATION_MAX_FEATURE_SHIFT, "Feature shift", report) &&
            valid;
    valid = util::reportIfNotInArray(destination.pooling, CNN_POOLING_VALUES, "Pooling", report) && valid;
    return valid;
}

bool validateDvsDestination(const auto& destination, std::ostream& report)
{
    return util::reportIfNotInRange(destination.layer, 0, 8, "Destination Layer", report);
}

bool validateDvsLayer(const auto& config, std::ostream& report)
{
    using util::reportIfNotInRange;
    bool valid = true;
    for (std::size_t i = 0; i < config.destinations.size(); ++i) {
        if (validateDvsDestination(config.destinations[i], report)) continue;
        report << "DVS Destination[" << i << "] is configured incorrectly.\n";
        valid = false;
    }
    valid = reportIfNotInRange(config.origin.y, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Origin y", report) && valid;
    valid = reportIfNotInRange(config.origin.x, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Origin x", report) && valid;
    valid = util::reportIfNotInArray(config.pooling.x, DVS_POOLING_VALUES, "Pooling x", report) && valid;
    valid = util::reportIfNotInArray(config.pooling.y, DVS_POOLING_VALUES, "Pooling y", report) && valid;
    valid = reportIfNotInRange(config.cut.y, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Cut y", report) && valid;
    valid = reportIfNotInRange(config.cut.x, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Cut x", report) && valid;
    return valid;
}

bool validateReadout(const auto& config, std::ostream& report)
{
    bool valid = util::reportIfNotInRange(config.input_address_interpretation, MIN_INPUT_ADDRESS_INTERPRETATION_MODE,
                                          MAX_INPUT_ADDRESS_INTERPRETATION_MODE, "Input address interpretation",
                                          report);
    valid = util::reportIfNotInRange(config.p2s_input_selection, MIN_P2S_INPUT_MODE, MAX_P2S_INPUT_MODE,
                                     "P2S input mode", report) &&
            valid;
    return valid;
}

// Stops at the first fault.
bool validateTiming(const auto& timing, std::ostream& report)
{
    return util::reportIfNotInRange(timing.clock_pulse, MIN_SRAM_TIMING_CLOCK_PULSE, MAX_SRAM_TIMING_CLOCK_PULSE,
                                    "Timing control SRAM clock pulse", report) &&
           util::reportIfNotInRange(timing.clock_setup, MIN_SRAM_TIMING_CLOCK_SETUP, MAX_SRAM_TIMING_CLOCK_SETUP,
                                    "Timing control SRAM clock setup", report) &&
           util::reportIfNotInRange(timing.macro_read, MIN_SRAM_TIMING_MACRO_READ, MAX_SRAM_TIMING_MACRO_READ,
                                    "Timing control SRAM marco read", report);
}

// Stops at the first fault.
bool validateNeuron(const auto& neuron, std::ostream& report)
{
    return util::reportIfNotInRange(neuron.clock_delay, MIN_NEURON_CLOCK_DELAY, MAX_NEURON_CLOCK_DELAY,
                                    "Neuron clock delay", report) &&
           util::reportIfNotInRange(neuron.reset_delay, MIN_NEURON_RESET_DELAY, MAX_NEURON_RESET_DELAY,
                                    "Neuron reset delay", report);
}

bool validateCnnLayerFactory(const auto& config, std::ostream& report)
{
    bool valid = true;
    const std::pair<const decltype(config.kernel)*, const char*> blocks[] = {
        {&config.kernel, "Kernel timing control is configured incorrectly\n"},
        {&config.leak, "Leak timing control is configured incorrectly\n"},
        {&config.neuron, "Neuron timing control is configured incorrectly\n"},
    };
    for (const auto& [timing, summary] : blocks) {
        if (validateTiming(*timing, report)) continue;
        report << summary;
        valid = false;
    }
    return valid;
}

bool validateDvsCoreFactory(const auto& config, std::ostream& report)
{
    const std::pair<std::uint8_t, const char*> controls[] = {
        {config.current_control_p3, "Current control P3"}, {config.current_control_p4, "Current control P4"},
        {config.current_control_p5, "Current control P5"}, {config.current_control_p6, "Current control P6"},
        {config.current_control_p7, "Current control P7"},
    };
    const std::pair<std::uint8_t, const char*> outputs[] = {
        {config.current_out1, "Current out 1"},
        {config.current_out2, "Current out 2"},
        {config.current_out3, "Current out 3"},
        {config.current_out4, "Current out 4"},
    };
    bool valid = true;
    for (const auto& [value, name] : controls)
        valid = util::reportIfNotInRange(value, DVS_CURRENT_CONTROL_MIN, DVS_CURRENT_CONTROL_MAX, name, report) && valid;
    for (const auto& [value, name] : outputs)
        valid = util::reportIfNotInRange(value, DVS_SENSOR_IOUT_MIN, DVS_SENSOR_IOUT_MAX, name, report) && valid;
    return valid;
}

bool validateCnnLayerDebug(const auto& config, std::ostream& report)
{
    using util::reportIfNotInRange;
    bool valid = reportIfNotInRange(config.kernel_bist_read_timing, CNN_BIST_READ_TIMING_MIN,
                                    CNN_BIST_READ_TIMING_MAX, "Kernel BIST read timing", report);
    valid = reportIfNotInRange(config.leak_bist_read_timing, CNN_BIST_READ_TIMING_MIN, CNN_BIST_READ_TIMING_MAX,
                               "Leak BIST read timing", report) &&
            valid;
    valid = reportIfNotInRange(config.neuron_bist_read_timing, CNN_BIST_READ_TIMING_MIN, CNN_BIST_READ_TIMING_MAX,
                               "Neuron BIST read timing", report) &&
            valid;
    return valid;
}

// ---- composite records ---------------------------------------------------------------------

// One CNN layer; `layer` (0 to 8) picks its memory limits and names it in summaries.
bool validateCnnLayer(const auto& config, std::size_t layer, std::ostream& report)
{
    bool valid = validateWeightsSizeMatchConfig(config, report);
    valid = validateBiasesSizeMatchConfig(config, report) && valid;
    valid = validateNeuronStatesSizeMatchConfig(config, report) && valid;

    // The formula and the memory needs divide by the strides: only for a sound geometry.
    if (validateDimensions(config.dimensions, report)) {
        valid = validateInOutDimX(config, report) && valid;
        valid = validateInOutDimY(config, report) && valid;
        valid = util::reportIfNotInRange(config.threshold_high, CNN_MIN_HIGH_THRESHOLD, CNN_MAX_HIGH_THRESHOLD,
                                         "Threshold high", report) &&
                valid;
        valid = util::reportIfNotInRange(config.threshold_low, CNN_MIN_LOW_THRESHOLD, CNN_MAX_LOW_THRESHOLD,
                                         "Threshold low", report) &&
                valid;
        const std::uint64_t weightNeed = computeWeightMemory(config);
        const std::uint64_t weightLimit = memoryTableEntry(weightsMemorySize, layer);
        if (weightNeed > weightLimit) {
            report << "Weight memory requirements " << weightNeed << " exceeds " << weightLimit << '\n';
            valid = false;
        }
        const std::uint64_t neuronNeed = computeNeuronMemory(config);
        const std::uint64_t neuronLimit = memoryTableEntry(neuronsMemorySize, layer);
        if (neuronNeed > neuronLimit) {
            report << "Neuron memory requirements " << neuronNeed << " exceeds " << neuronLimit << '\n';
            valid = false;
        }
    } else {
        valid = false;
    }

    for (std::size_t d = 0; d < config.destinations.size(); ++d) {
        if (validateCnnDestination(config.destinations[d], report)) continue;
        report << "Layer[" << layer << "] Destination[" << d << "] is configured incorrectly.\n";
        valid = false;
    }
    return valid;
}

// The factory settings; a family whose records hold a DVS-filter part checks it last.
bool validateFactory(const auto& config, std::ostream& report)
{
    using util::reportIfNotInRange;
    bool valid = true;
    for (std::size_t i = 0; i < config.cnn_layers.size(); ++i) {
        if (validateCnnLayerFactory(config.cnn_layers[i], report)) continue;
        report << "Layer [" << i << "] is configured incorrectly.\n";
        valid = false;
    }
    for (std::size_t i = 0; i < config.neurons.size(); ++i) {
        if (validateNeuron(config.neurons[i], report)) continue;
        report << "Readout neuron [" << i << "] is configured incorrectly.\n";
        valid = false;
    }
    valid = reportIfNotInRange(config.delay_handshake_to_decoder, IN_INTERFACE_HANDSHAKE_DELAY_MIN,
                               IN_INTERFACE_HANDSHAKE_DELAY_MAX, "Delay handshake to decoder", report) &&
            valid;
    valid = reportIfNotInRange(config.decoder_delay, IN_INTERFACE_SYNC_DECODER_DELAY_MIN,
                               IN_INTERFACE_SYNC_DECODER_DELAY_MAX, "Sync decoder delay", report) &&
            valid;
    valid = reportIfNotInRange(config.out_num_channels, IN_INTERFACE_OUT_CHANNEL_NUM_MIN,
                               IN_INTERFACE_OUT_CHANNEL_NUM_MAX, "Number of parallel output channels", report) &&
            valid;
    valid = validateDvsCoreFactory(config.dvs, report) && valid;
    if constexpr (requires { validate(config.dvs_filter, report); }) valid = validate(config.dvs_filter, report) && valid;
    return valid;
}

// The debug settings; a family whose DVS debug record or DVS-filter part has checks adds them.
bool validateDebug(const auto& config, std::ostream& report)
{
    bool valid = true;
    for (std::size_t i = 0; i < config.cnn_layers_config.size(); ++i) {
        if (validateCnnLayerDebug(config.cnn_layers_config[i], report)) continue;
        report << "Layer [" << i << "] is configured incorrectly.\n";
        valid = false;
    }
    if constexpr (requires { validate(config.dvs, report); }) valid = validate(config.dvs, report) && valid;
    if constexpr (requires { validate(config.dvs_filter, report); }) valid = validate(config.dvs_filter, report) && valid;
    return valid;
}

// The whole configuration: the feature-space checks, then every layer, the DVS layer,
// the DVS filter where the chip has one, the factory, debug and readout settings, each
// with its summary line.
bool validateConfiguration(const auto& configuration, std::ostream& report)
{
    bool valid = validateContiguousFeatureSpace(configuration, report);
    valid = validateFeatureCount(configuration, report) && valid;
    valid = validateInputFeatureSpaceSize(configuration, report) && valid;
    for (std::size_t i = 0; i < configuration.cnn_layers.size(); ++i) {
        if (validate(configuration.cnn_layers[i], i, report)) continue;
        report << layerToString(static_cast<std::uint16_t>(i)) << " is configured incorrectly \n";
        valid = false;
    }
    if (!validate(configuration.dvs_layer, report)) {
        report << "DVS Layer is configured incorrectly.\n";
        valid = false;
    }
    if constexpr (requires { configuration.dvs_filter; }) {
        if (!validate(configuration.dvs_filter, report)) {
            report << "DVS filter is configured incorrectly.\n";
            valid = false;
        }
    }
    if (!validate(configuration.factory_config, report)) {
        report << "Factory configuration is configured incorrectly.\n";
        valid = false;
    }
    if (!validate(configuration.debug_config, report)) {
        report << "Debug configuration is configured incorrectly.\n";
        valid = false;
    }
    if (!validate(configuration.readout, report)) {
        report << "Readout layer is configured incorrectly.\n";
        valid = false;
    }
    return valid;
}

// The whole check of a family's configuration (its own `validate`) into a fresh report:
// (valid, report text, empty when valid).
std::pair<bool, std::string> validationReport(const auto& configuration)
{
    std::ostringstream report;
    const bool valid = validate(configuration, report);
    return {valid, report.str()};
}

} // namespace chip::cnn

namespace chip::cnn::configuration {

// The checks of the shared records under one name: the composite checks call `validate`
// on their parts, and a family brings these beside the checks of its own records.
template <class F>
bool validate(const CnnLayerConfig<F>& config, std::size_t layer, std::ostream& report)
{
    return validateCnnLayer(config, layer, report);
}

template <class F>
bool validate(const CnnLayerDimensions<F>& dimensions, std::ostream& report)
{
    return validateDimensions(dimensions, report);
}

template <class F>
bool validate(const CnnLayerDestination<F>& destination, std::ostream& report)
{
    return validateCnnDestination(destination, report);
}

template <class F>
bool validate(const DvsLayerDestination<F>& destination, std::ostream& report)
{
    return validateDvsDestination(destination, report);
}

template <class F>
bool validate(const DvsLayerConfig<F>& config, std::ostream& report)
{
    return validateDvsLayer(config, report);
}

template <class F>
bool validate(const ReadoutConfig<F>& config, std::ostream& report)
{
    return validateReadout(config, report);
}

template <class F>
bool validate(const TimingControlSRAM<F>& timing, std::ostream& report)
{
    return validateTiming(timing, report);
}

template <class F>
bool validate(const CnnLayerFactoryConfig<F>& config, std::ostream& report)
{
    return validateCnnLayerFactory(config, report);
}

template <class F>
bool validate(const NeuronConfig<F>& neuron, std::ostream& report)
{
    return validateNeuron(neuron, report);
}

template <class F>
bool validate(const DvsCoreFactoryConfig<F>& config, std::ostream& report)
{
    return validateDvsCoreFactory(config, report);
}

template <class F>
bool validate(const CnnLayerDebugConfig<F>& config, std::ostream& report)
{
    return validateCnnLayerDebug(config, report);
}

} // namespace chip::cnn::configuration
