#include "mirel2b/Validation.hpp"

#include <sstream>

#include "chip/cnn/ConfigValidation.hpp"
#include "util/Validators.hpp"

namespace mirel2b {

std::pair<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration)
{
    std::ostringstream report;
    const bool valid = configuration::validate(configuration, report);
    return {valid, report.str()};
}

} // namespace mirel2b

namespace mirel2b::configuration {

namespace cnn = chip::cnn;
using util::reportIfNotInRange;

bool validate(const MirelConfiguration& configuration, std::ostream& report)
{
    return cnn::validateConfiguration(configuration, report);
}

bool validate(const CnnLayerConfig& config, std::uint64_t layer, std::ostream& report)
{
    return cnn::validateCnnLayer(config, layer, report);
}

bool validate(const CnnLayerDimensions& dimensions, std::ostream& report)
{
    return cnn::validateDimensions(dimensions, report);
}

bool validate(const CnnLayerDestination& destination, std::ostream& report)
{
    return cnn::validateCnnDestination(destination, report);
}

bool validate(const DvsLayerDestination& destination, std::ostream& report)
{
    return cnn::validateDvsDestination(destination, report);
}

bool validate(const DvsLayerConfig& config, std::ostream& report) { return cnn::validateDvsLayer(config, report); }

bool validate(const DvsFilterConfig& config, std::ostream& report)
{
    bool valid = reportIfNotInRange(config.filter_size.x, MIN_DVS_FILTER_SIZE, MAX_DVS_FILTER_SIZE,
                                    "Dvs filter size x", report);
    valid = reportIfNotInRange(config.filter_size.y, MIN_DVS_FILTER_SIZE, MAX_DVS_FILTER_SIZE, "Dvs filter size y",
                               report) &&
            valid;
    return valid;
}

bool validate(const ReadoutConfig& config, std::ostream& report) { return cnn::validateReadout(config, report); }
bool validate(const TimingControlSRAM& timing, std::ostream& report) { return cnn::validateTiming(timing, report); }

bool validate(const CnnLayerFactoryConfig& config, std::ostream& report)
{
    return cnn::validateCnnLayerFactory(config, report);
}

bool validate(const NeuronConfig& neuron, std::ostream& report) { return cnn::validateNeuron(neuron, report); }

bool validate(const DvsCoreFactoryConfig& config, std::ostream& report)
{
    return cnn::validateDvsCoreFactory(config, report);
}

bool validate(const DvsFilterFactoryConfig& config, std::ostream& report)
{
    bool valid = reportIfNotInRange(config.clk_pulse_timing, DVS_FILTER_PULSE_TIMING_MIN, DVS_FILTER_PULSE_TIMING_MAX,
                                    "clk pulse timing", report);
    valid = reportIfNotInRange(config.read_data_ready_timing, DVS_FILTER_READ_DATA_READY_TIMING_MIN,
                               DVS_FILTER_READ_DATA_READY_TIMING_MAX, "read data ready timing", report) &&
            valid;
    valid = reportIfNotInRange(config.clk_setup_timing, DVS_FILTER_CLK_SETUP_TIMING_MIN,
                               DVS_FILTER_CLK_SETUP_TIMING_MAX, "clk setup timing", report) &&
            valid;
    return valid;
}

// Ends with the checks of the DVS-filter part, which has no summary line of its own.
bool validate(const FactoryConfig& config, std::ostream& report) { return cnn::validateFactory(config, report); }

bool validate(const DvsDebugConfig& config, std::ostream& report)
{
    return reportIfNotInRange(config.dig_sensor_test, MIN_DIG_SENSOR_TEST, MAX_DIG_SENSOR_TEST, "Dig sensor test",
                              report);
}

bool validate(const CnnLayerDebugConfig& config, std::ostream& report)
{
    return cnn::validateCnnLayerDebug(config, report);
}

bool validate(const DvsFilterDebugConfig& config, std::ostream& report)
{
    return reportIfNotInRange(config.monitor_tag, DVS_FILTER_MONITOR_TAG_MIN, DVS_FILTER_MONITOR_TAG_MAX,
                              "Dvs filter monitor tag", report);
}

// The layers, then the sensor test setting and the DVS-filter part.
bool validate(const DebugConfig& config, std::ostream& report) { return cnn::validateDebug(config, report); }

bool validateInOutDim(std::uint16_t featureSize, std::uint16_t outputSize, std::uint8_t kernelSize,
                      std::uint8_t padding, std::uint8_t stride, const std::string& axis, std::ostream& report)
{
    return cnn::validateInOutDim(featureSize, outputSize, kernelSize, padding, stride, axis, report);
}

bool validateInOutDimX(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateInOutDimX(config, report);
}

bool validateInOutDimY(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateInOutDimY(config, report);
}

bool validateWeightsSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateWeightsSizeMatchConfig(config, report);
}

bool validateBiasesSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateBiasesSizeMatchConfig(config, report);
}

bool validateNeuronStatesSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateNeuronStatesSizeMatchConfig(config, report);
}

std::int64_t computeWeightMemory(const CnnLayerConfig& config)
{
    return static_cast<std::int64_t>(cnn::computeWeightMemory(config));
}

std::int64_t computeNeuronMemory(const CnnLayerConfig& config)
{
    return static_cast<std::int64_t>(cnn::computeNeuronMemory(config));
}

LayerInputRanges generateLayerInputRanges(const MirelConfiguration& configuration)
{
    return cnn::generateLayerInputRanges(configuration);
}

bool validateContiguousFeatureSpace(const MirelConfiguration& configuration, std::ostream& report)
{
    return cnn::validateContiguousFeatureSpace(configuration, report);
}

bool validateFeatureCount(const MirelConfiguration& configuration, std::ostream& report)
{
    return cnn::validateFeatureCount(configuration, report);
}

bool validateInputFeatureSpaceSize(const MirelConfiguration& configuration, std::ostream& report)
{
    return cnn::validateInputFeatureSpaceSize(configuration, report);
}

} // namespace mirel2b::configuration
