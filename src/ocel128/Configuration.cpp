/*
 * Checks an ocel128 configuration against the limits of its header and collects the failures as
 * text. The entry point passes one string stream down to the overload for the whole configuration,
 * which goes through the layer, filter and factory parts; the factory overload splits again into
 * sensor core and filter trims. Verdicts are combined on the way back up, while the messages
 * gather in that stream in the order of the checks.
 */
#include "ocel128/Configuration.hpp"

#include <sstream>

#include "util/Validators.hpp"

namespace ocel128 {

// A valid configuration comes back as true with an empty report.
std::pair<bool, std::string> validateConfiguration(configuration::Ocel128Configuration configuration)
{
    std::ostringstream report;
    const bool valid = configuration::validate(configuration, report);
    return {valid, report.str()};
}

} // namespace ocel128

namespace ocel128::configuration {

using util::reportIfNotInArray;
using util::reportIfNotInRange;

bool validate(const DvsLayerConfig& c, std::ostream& report)
{
    // Destinations are a list and not a range: 8 and 12 pass, 9 to 11 fail.
    bool valid = reportIfNotInArray(c.destination, VALID_DESTINATIONS, "destination layer", report);
    // &= on bools evaluates its right side even when valid is already false, where && would stop
    // at the first failure and leave later ones out of the report. The other overloads rely on the
    // same.
    valid &= reportIfNotInArray(c.pooling.x, DVS_POOLING_VALUES, "Pooling x", report);
    valid &= reportIfNotInArray(c.pooling.y, DVS_POOLING_VALUES, "Pooling y", report);
    valid &= reportIfNotInRange(c.origin.y, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Origin y", report);
    valid &= reportIfNotInRange(c.origin.x, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Origin x", report);
    valid &= reportIfNotInRange(c.cut.y, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Cut y", report);
    valid &= reportIfNotInRange(c.cut.x, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Cut x", report);
    return valid;
}

// The bypass flag and the threshold take any value.
bool validate(const DvsFilterConfig& c, std::ostream& report)
{
    bool valid = reportIfNotInRange(c.filterSize.x, DVS_FILTER_FILTER_SIZE_MIN, DVS_FILTER_FILTER_SIZE_MAX,
                                    "filter size x", report);
    valid &= reportIfNotInRange(c.filterSize.y, DVS_FILTER_FILTER_SIZE_MIN, DVS_FILTER_FILTER_SIZE_MAX,
                                "filter size y", report);
    return valid;
}

// The timing, the slew rate and the pull-up take any value.
bool validate(const DvsCoreFactoryConfig& c, std::ostream& report)
{
    // The two lambdas tie each group of trims to its limits: 16 is too much for a current control,
    // while a current out goes up to 63.
    const auto control = [&](std::uint8_t value, const char* name) {
        return reportIfNotInRange(value, DVS_CURRENT_CONTROL_MIN, DVS_CURRENT_CONTROL_MAX, name, report);
    };
    const auto out = [&](std::uint8_t value, const char* name) {
        return reportIfNotInRange(value, DVS_SENSOR_IOUT_MIN, DVS_SENSOR_IOUT_MAX, name, report);
    };
    bool valid = control(c.currentControlP3, "Current control P3");
    valid &= control(c.currentControlP4, "Current control P4");
    valid &= control(c.currentControlP5, "Current control P5");
    valid &= control(c.currentControlP6, "Current control P6");
    valid &= control(c.currentControlP7, "Current control P7");
    valid &= out(c.currentOut1, "Current out 1");
    valid &= out(c.currentOut2, "Current out 2");
    valid &= out(c.currentOut3, "Current out 3");
    valid &= out(c.currentOut4, "Current out 4");
    valid &= reportIfNotInRange(c.iiReqBInternalDelay, MIN_IIREQBINTERNALDELAY, MAX_IIREQBINTERNALDELAY,
                                "iiReqB internal delay", report);
    valid &= reportIfNotInRange(c.outReqBDelay, MIN_OUTREQBDELAY, MAX_OUTREQBDELAY, "out reqB delay", report);
    return valid;
}

// The clock enable takes any value.
bool validate(const DvsFilterFactoryConfig& c, std::ostream& report)
{
    // The two clk timings go up to 63, the read data ready timing only to 3.
    bool valid = reportIfNotInRange(c.clkPulseTiming, DVS_FILTER_PULSE_TIMING_MIN, DVS_FILTER_PULSE_TIMING_MAX,
                                    "clk pulse timing", report);
    valid &= reportIfNotInRange(c.readDataReadyTiming, DVS_FILTER_READ_DATA_READY_TIMING_MIN,
                                DVS_FILTER_READ_DATA_READY_TIMING_MAX, "read data ready timing", report);
    valid &= reportIfNotInRange(c.clkSetupTiming, DVS_FILTER_CLK_SETUP_TIMING_MIN, DVS_FILTER_CLK_SETUP_TIMING_MAX,
                                "clk setup timing", report);
    return valid;
}

// Adds no text of its own; the caller writes one factory summary, whether one or both halves
// failed.
bool validate(const FactoryConfig& c, std::ostream& report)
{
    bool valid = validate(c.dvs, report);
    valid &= validate(c.filter, report);
    return valid;
}

bool validate(const Ocel128Configuration& c, std::ostream& report)
{
    // The generic lambda lets the record's type choose the overload. The summary is written after
    // validate returns, so it follows the details: with only pooling.x = 3 wrong, the report holds
    // the Pooling x line, then the DVS Layer summary, and the result is false.
    const auto part = [&report](const auto& record, const char* summary) {
        const bool valid = validate(record, report);
        if (!valid) report << summary;
        return valid;
    };
    bool valid = part(c.dvsLayer, "DVS Layer is configured incorrectly.\n");
    valid &= part(c.dvsFilter, "DVS Filter is configured incorrectly.\n");
    valid &= part(c.factoryConfig, "Factory configuration is configured incorrectly.\n");
    return valid;
}

} // namespace ocel128::configuration
