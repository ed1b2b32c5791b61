/*
 * Checks a mirel2b configuration by handing the shared parts to chip::cnn and range-checking the
 * DVS filter and sensor test fields here. Each overload writes its findings to the caller's report
 * and returns one verdict, so a single run can list several bad values.
 */
#include "mirel2b/Validation.hpp"

#include "util/Validators.hpp"

namespace mirel2b {

// The configuration comes by value, so the check works on its own copy.
std::pair<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration)
{
    return chip::cnn::validationReport(configuration);
}

} // namespace mirel2b

namespace mirel2b::configuration {

using util::reportIfNotInRange;

bool validate(const MirelConfiguration& configuration, std::ostream& report)
{
    return chip::cnn::validateConfiguration(configuration, report);
}

bool validate(const DvsFilterConfig& config, std::ostream& report)
{
    bool valid = reportIfNotInRange(config.filter_size.x, MIN_DVS_FILTER_SIZE, MAX_DVS_FILTER_SIZE,
                                    "Dvs filter size x", report);
    // The call stands left of && so that it runs even after x has failed. With x = 9 and y = 8,
    // both sizes are reported and the result is false; with valid first, y would go unreported.
    valid = reportIfNotInRange(config.filter_size.y, MIN_DVS_FILTER_SIZE, MAX_DVS_FILTER_SIZE, "Dvs filter size y",
                               report) &&
            valid;
    return valid;
}

bool validate(const DvsFilterFactoryConfig& config, std::ostream& report)
{
    bool valid = reportIfNotInRange(config.clk_pulse_timing, DVS_FILTER_PULSE_TIMING_MIN, DVS_FILTER_PULSE_TIMING_MAX,
                                    "clk pulse timing", report);
    // Same order as for the filter size: timings of 64, 4 and 64 give three report lines, not one.
    valid = reportIfNotInRange(config.read_data_ready_timing, DVS_FILTER_READ_DATA_READY_TIMING_MIN,
                               DVS_FILTER_READ_DATA_READY_TIMING_MAX, "read data ready timing", report) &&
            valid;
    valid = reportIfNotInRange(config.clk_setup_timing, DVS_FILTER_CLK_SETUP_TIMING_MIN,
                               DVS_FILTER_CLK_SETUP_TIMING_MAX, "clk setup timing", report) &&
            valid;
    return valid;
}

// Ends with the checks of the DVS-filter part, which has no summary line of its own.
bool validate(const FactoryConfig& config, std::ostream& report) { return chip::cnn::validateFactory(config, report); }

bool validate(const DvsDebugConfig& config, std::ostream& report)
{
    return reportIfNotInRange(config.dig_sensor_test, MIN_DIG_SENSOR_TEST, MAX_DIG_SENSOR_TEST, "Dig sensor test",
                              report);
}

// A monitor_tag of 16 is past the limit of 15, so it is reported and gives false.
bool validate(const DvsFilterDebugConfig& config, std::ostream& report)
{
    return reportIfNotInRange(config.monitor_tag, DVS_FILTER_MONITOR_TAG_MIN, DVS_FILTER_MONITOR_TAG_MAX,
                              "Dvs filter monitor tag", report);
}

// The layers, then the sensor test setting and the DVS-filter part.
bool validate(const DebugConfig& config, std::ostream& report) { return chip::cnn::validateDebug(config, report); }

// The chip::cnn qualifier matters, since the bare name would find this function again. The signed
// result lets a caller subtract past zero without wrapping.
std::int64_t computeWeightMemory(const CnnLayerConfig& config)
{
    return static_cast<std::int64_t>(chip::cnn::computeWeightMemory(config));
}

std::int64_t computeNeuronMemory(const CnnLayerConfig& config)
{
    return static_cast<std::int64_t>(chip::cnn::computeNeuronMemory(config));
}

} // namespace mirel2b::configuration
