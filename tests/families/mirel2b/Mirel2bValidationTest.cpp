// Validation of what mirel2b checks for itself: the DVS filter, its factory and debug
// parts, and the sensor test setting. The checks every CNN chip shares run as a typed
// suite on both families (tests/families/cnn/CnnValidationTest.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirel2b/Validation.hpp"

using namespace mirel2b::configuration;

namespace {

struct Refusal {
    const char* what;
    void (*change)(MirelConfiguration&);
    std::string report; // the whole report of validateConfiguration
};

} // namespace

TEST(Mirel2bValidation, EachReportFormWithItsSummaries)
{
    const std::vector<Refusal> cases{
        {"the factory DVS-filter part, every fault",
         [](MirelConfiguration& c) { c.factory_config.dvs_filter = {64, 4, 64, true}; },
         "clk pulse timing must be in [0,63]. Actual: 64\nread data ready timing must be in [0,3]. Actual: 4\n"
         "clk setup timing must be in [0,63]. Actual: 64\nFactory configuration is configured incorrectly.\n"},
        {"filter size (8, 0), any threashold",
         [](MirelConfiguration& c) { c.dvs_filter.filter_size = {8, 0}, c.dvs_filter.threashold = 65535; },
         "Dvs filter size x must be in [0,7]. Actual: 8\nDVS filter is configured incorrectly.\n"},
        {"a layer's BIST timing, sensor test and filter monitor tag",
         [](MirelConfiguration& c) {
             c.debug_config.cnn_layers_config[1].leak_bist_read_timing = 4;
             c.debug_config.dvs.dig_sensor_test = 16;
             c.debug_config.dvs_filter.monitor_tag = 16;
         },
         "Leak BIST read timing must be in [0,3]. Actual: 4\nLayer [1] is configured incorrectly.\n"
         "Dig sensor test must be in [0,15]. Actual: 16\nDvs filter monitor tag must be in [0,15]. Actual: 16\n"
         "Debug configuration is configured incorrectly.\n"},
    };
    for (const Refusal& c : cases) {
        MirelConfiguration configuration;
        c.change(configuration);
        const auto [valid, report] = mirel2b::validateConfiguration(configuration);
        EXPECT_EQ(valid, c.report.empty()) << c.what;
        EXPECT_EQ(report, c.report) << c.what;
    }
}
