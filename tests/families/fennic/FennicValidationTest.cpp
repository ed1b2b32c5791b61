// Validation through fennic's instance: a few report examples end to end, each a whole
// configuration's report (the checks themselves are the design's, tested on mirel).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "fennic/Configuration.hpp"

using namespace fennic::configuration;
// Qualified: a neighbouring file's using-directive may bring in another family's checks.
using checks = chip::mireldesign::Validation<fennic::Tag>;

namespace {

// Replaces destination d of the source layer as a whole, so its former shift and pooling are lost.
// The shift is the first input feature of the target that the source feeds: eight features with
// shift 10 cover 10 to 17.
void route(FennicConfiguration& c, int source, int d, int target, std::uint16_t shift, std::uint8_t pooling = 1)
{
    auto& destination = c.cnn_layers[source].destinations[d];
    destination = {static_cast<std::uint8_t>(target), true, shift, pooling};
}

} // namespace

TEST(FennicValidation, ReportExamples)
{
    // One example: change edits a default configuration, and report is the exact text expected for
    // it. An empty report stands for a valid configuration.
    struct Case {
        const char* name;
        std::function<void(FennicConfiguration&)> change;
        std::string report;
    };
    const Case cases[] = {
        {"default", [](FennicConfiguration&) {}, ""},
        {"wrong weights shape",
         [](FennicConfiguration& c) { c.cnn_layers[6].weights = util::tensor::Array4Int8(std::int8_t{0}, 1, 1, 1, 2); },
         "Weights array must have dimensions [1][1][1][1]\nLayer[6] is configured incorrectly ^^^^^^\n"},
        {"disabled destination pooling 0",
         [](FennicConfiguration& c) { c.cnn_layers[2].destinations[1].pooling = 0; },
         "Pooling must be in {1, 2, 4, 8}. Actual: 0\nLayer[2] Destination[1] is configured incorrectly ^^^^^^\n"
         "Layer[2] is configured incorrectly ^^^^^^\n"},
        {"gap and count",
         [](FennicConfiguration& c) {
             // The weights, biases, neuron states and their kill tensors are resized along with
             // the feature count. Otherwise the report would also hold lines about wrong array
             // shapes.
             c.cnn_layers[0].dimensions.output_shape.feature_count = 8;
             c.cnn_layers[1].dimensions.output_shape.feature_count = 8;
             c.cnn_layers[0].weights = util::tensor::Array4Int8(std::int8_t{0}, 8, 1, 1, 1);
             c.cnn_layers[0].weights_kill_bit = util::tensor::Array4Bool(false, 8, 1, 1, 1);
             c.cnn_layers[0].biases = util::tensor::Array1Int16(8);
             c.cnn_layers[0].biases_kill_bit = util::tensor::Array1Bool(8);
             c.cnn_layers[0].neurons_initial_value = util::tensor::Array3Int16(8, 1, 1);
             c.cnn_layers[0].neurons_value_kill_bit = util::tensor::Array3Bool(8, 1, 1);
             // Both source layers get the same eight-feature shape; only their destinations are
             // set apart below.
             c.cnn_layers[1] = c.cnn_layers[0];
             route(c, 0, 0, 5, 0);
             // Layer 0 feeds features 0 to 7 and layer 1 feeds 10 to 17, so 8 and 9 are left
             // without a source.
             route(c, 1, 0, 5, 10);
             // The input count 18 matches the highest fed feature, 17, plus one. Only 8 + 8 = 16
             // features arrive, though, so the count is reported in addition to the gap.
             c.cnn_layers[5].dimensions.input_shape.feature_count = 18;
             c.cnn_layers[5].weights = util::tensor::Array4Int8(std::int8_t{0}, 1, 18, 1, 1);
             c.cnn_layers[5].weights_kill_bit = util::tensor::Array4Bool(false, 1, 18, 1, 1);
         },
         "Layer[5]\n\tGap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 7 with\n"
         "\t\tLayer[1] destination[0] bottom: 10 top: 17\n"
         "Layer[5]\n\tInput space feature count does not match target input feature count. 16 versus 18\n"},
        {"dvs destination and readout",
         [](FennicConfiguration& c) {
             // Three mistakes in two blocks: validation does not stop at the first one, and the
             // report lists the pooling before the destination and the readout last.
             c.dvs_layer.destinations[0].layer = 12;
             c.dvs_layer.pooling.y = 3;
             c.readout.input_address_interpretation = 4;
         },
         "Pooling y must be in {1, 2, 4}. Actual: 3\nDestination Layer must be in [0,8]. Actual: 12\n"
         "DVS Destination[0] is configured incorrectly ^^^^^^\nDVS Layer is configured incorrectly ^^^^^^.\n"
         "Input address interpretation must be in [0,3]. Actual: 4\n"},
        {"kernel beyond the input",
         [](FennicConfiguration& c) {
             auto& d = c.cnn_layers[4].dimensions;
             // With an input of 3, a kernel of 5, no padding and stride 1, the formula gives (3 -
             // 5 + 0) / 1 + 1 = -1. The output size is still 1, so x and y each get a line.
             d.input_shape.size = {3, 3};
             d.kernel_size = 5;
             // The weights and kill bits follow the new kernel size, which keeps shape errors out
             // of this report.
             c.cnn_layers[4].weights = util::tensor::Array4Int8(std::int8_t{0}, 1, 1, 5, 5);
             c.cnn_layers[4].weights_kill_bit = util::tensor::Array4Bool(false, 1, 1, 5, 5);
         },
         "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -1. Actual: 1\n"
         "On y floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -1. Actual: 1\n"
         "Layer[4] is configured incorrectly ^^^^^^\n"},
    };
    for (const Case& test : cases) {
        // Each case starts from a fresh default configuration, so no change carries over to the
        // next.
        FennicConfiguration c;
        test.change(c);
        const auto [valid, report] = fennic::validateConfiguration(c);
        EXPECT_EQ(report, test.report) << test.name;
        EXPECT_EQ(valid, test.report.empty()) << test.name;
        std::ostringstream again;
        // The form that writes to a stream must agree with the one that returns a pair, in both
        // verdict and text.
        EXPECT_EQ(validate(c, again), valid) << test.name;
        EXPECT_EQ(again.str(), report) << test.name;
    }
}

TEST(FennicValidation, DetailFunctionsAndLayerLimits)
{
    FennicConfiguration c;
    // The only route into layer 2 starts at feature 4, so features 0 to 3 are not fed. The feature
    // count check is called directly here, without the rest of the validation.
    route(c, 0, 0, 2, 4);
    std::ostringstream report;
    EXPECT_FALSE(checks::validateFeatureCount(c, report));
    EXPECT_EQ(report.str(), "Layer[2]\n\tInput range does not start from 0. Bottom: 4\n");
    // Layers are numbered 0 to 8, and the next index, 9, names the DVS.
    EXPECT_EQ(chip::mireldesign::layerToString(9), "DVS");
    std::ostringstream limits;
    // An index past the last layer throws instead of adding a line to the report.
    EXPECT_THROW(validate(CNNLayerConfig{}, 9, limits), std::out_of_range);
}
