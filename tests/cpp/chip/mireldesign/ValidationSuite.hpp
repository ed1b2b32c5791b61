/*
 * Pins down the exact text and verdict of configuration validation for whichever tag type a family
 * supplies. Each test starts from a default configuration, which is valid, changes a few fields
 * and compares the whole report, so both the wording and the order of findings are fixed. Some
 * tests run the full check through reportOf, others call a single check of Validation through
 * detailReport or a stream of their own. In a full report the lines for one layer or destination
 * come before the summary that names it, while feature-space and readout findings have no such
 * summary.
 */
#pragma once
// Validation of the design's configurations (chip/mireldesign/Validation.hpp), for any
// family's tag: the lines of each check in order, the summaries of the whole check, the
// memory limits, routes that name no layer or pool by 0, and whole reports end to end.
// A family instantiates it with one line:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, DesignValidation, mine::Tag);
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "chip/mireldesign/SuiteSupport.hpp"

namespace designtest {

namespace validationsuite {
// Runs the full check and returns its report. Each call also confirms that a configuration is
// valid exactly when its report is empty, so tests that compare just the text still cover the
// verdict. Pass valid to get the verdict too; null leaves it out.
template <class Tag>
std::string reportOf(const Configuration<Tag>& configuration, bool* valid = nullptr)
{
    const auto [ok, report] = chip::mireldesign::validateConfiguration(configuration);
    EXPECT_EQ(ok, report.empty()) << report;
    if (valid) *valid = ok;
    return report;
}

// Runs one check with a fresh stream, compares its verdict with expected and returns the text.
// Check can be anything callable with a configuration and an output stream, such as a static
// function of Validation.
template <class Check, class Tag>
std::string detailReport(Check check, const Configuration<Tag>& configuration, bool expected)
{
    std::ostringstream report;
    EXPECT_EQ(check(configuration, report), expected) << report.str();
    return report.str();
}

// Enables destination d of a source layer and sends its features to target, beginning at feature
// shift. With n output features the source fills shift to shift + n - 1 there. Source and d are
// used as indexes without a check, whereas target, shift and pooling may be out of range on
// purpose. Only the route is set; feature counts and tensors stay as they were.
template <class Tag>
void route(Configuration<Tag>& c, int source, int d, int target, std::uint16_t shift, std::uint8_t pooling = 1)
{
    auto& destination = c.cnn_layers[source].destinations[d];
    destination.enable = true;
    destination.layer = static_cast<std::uint8_t>(target);
    destination.feature_shift = shift;
    destination.pooling = pooling;
}
} // namespace validationsuite

// Holds no state; each test works on its own configurations.
template <class Tag>
class DesignValidation : public ::testing::Test {};
TYPED_TEST_SUITE_P(DesignValidation);

TYPED_TEST_P(DesignValidation, DefaultConfigurationIsValidWithAnEmptyReport)
{
    using namespace validationsuite;
    bool valid = false;
    EXPECT_EQ(reportOf<TypeParam>(Configuration<TypeParam>{}, &valid), "");
    EXPECT_TRUE(valid);
}

TYPED_TEST_P(DesignValidation, DisabledRoutesMakeNoFeatureSpaceFindings)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    c.cnn_layers[2].dimensions.input_shape.feature_count = 7; // nobody feeds it
    // Sets the target but leaves the route disabled, so layer 2 has no source. Its wish for 7
    // features is then compared with nothing.
    c.cnn_layers[0].destinations[0].layer = 2;
    std::ostringstream report;
    EXPECT_TRUE(Validation<TypeParam>::validateContiguousFeatureSpace(c, report));
    EXPECT_TRUE(Validation<TypeParam>::validateFeatureCount(c, report));
    EXPECT_TRUE(Validation<TypeParam>::validateInputFeatureSpaceSize(c, report));
    EXPECT_EQ(report.str(), "");
}

TYPED_TEST_P(DesignValidation, TwoSourcesAtFeatureZeroOverlapAndOverfill)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    // Each source has one output feature by default, so both ranges are 0 to 0 in layer 2. That
    // gives two separate findings: the ranges overlap, and their sizes add up to 2 where the layer
    // takes 1.
    route<TypeParam>(c, 0, 0, 2, 0);
    route<TypeParam>(c, 1, 0, 2, 0);
    EXPECT_EQ(reportOf<TypeParam>(c), "Layer[2]\n"
                           "\tOverlap between:\n"
                           "\t\tLayer[0] destination[0] bottom: 0 top: 0 with\n"
                           "\t\tLayer[1] destination[0] bottom: 0 top: 0\n"
                           "Layer[2]\n"
                           "\tInput space feature count does not match target input feature count. 2 versus 1\n");
}

TYPED_TEST_P(DesignValidation, GapNamesTheLowerRangeFirstAndEqualBottomsKeepSourceOrder)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    c.cnn_layers[3].dimensions.output_shape.feature_count = 6; // 10..15
    c.cnn_layers[1].dimensions.output_shape.feature_count = 8; // 0..7
    // The source with the higher range is layer 3 in the configuration but the upper one in the
    // input space. The report has to follow the bottoms, 0 before 10, and not the order of sources
    // or of these calls.
    route<TypeParam>(c, 3, 1, 4, 10);
    route<TypeParam>(c, 1, 0, 4, 0);
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateContiguousFeatureSpace, c, false),
              "Layer[4]\n"
              "\tGap between:\n"
              "\t\tLayer[1] destination[0] bottom: 0 top: 7 with\n"
              "\t\tLayer[3] destination[1] bottom: 10 top: 15\n");

    // Sorting is stable: the DVS (source 9) stays after the CNN sources with the same bottom.
    Configuration<TypeParam> s;
    // The pair is target layer and enable flag.
    s.dvs_layer.destinations[1] = {5, true};
    route<TypeParam>(s, 6, 1, 5, 0);
    const auto ranges = Validation<TypeParam>::generateLayerInputRanges(s);
    // One list of ranges for each of the nine target layers, including those that nobody feeds.
    ASSERT_EQ(ranges.size(), 9u);
    ASSERT_EQ(ranges[5].size(), 2u);
    EXPECT_EQ(ranges[5][0].source_layer, 6u);
    EXPECT_EQ(ranges[5][0].destination_index, 1u);
    // The DVS is numbered 9, just after the CNN layers 0 to 8.
    EXPECT_EQ(ranges[5][1].source_layer, 9u);
    EXPECT_EQ(ranges[5][1].top, 1); // two polarities without merge
}

TYPED_TEST_P(DesignValidation, OverlapsOfNonNeighboursAreReportedToo)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    c.cnn_layers[0].dimensions.output_shape.feature_count = 10; // 0..9
    c.cnn_layers[1].dimensions.output_shape.feature_count = 2;  // 3..4
    c.cnn_layers[2].dimensions.output_shape.feature_count = 2;  // 5..6
    // Layers 1 and 2 sit side by side inside the range of layer 0. Sorted by bottom, 3 to 4 and 5
    // to 6 touch without overlap, so comparing neighbours alone would miss that 0 to 9 also covers
    // 5 to 6. Both findings share one layer heading.
    route<TypeParam>(c, 0, 0, 8, 0);
    route<TypeParam>(c, 1, 0, 8, 3);
    route<TypeParam>(c, 2, 0, 8, 5);
    const std::string report = detailReport(Validation<TypeParam>::validateContiguousFeatureSpace, c, false);
    EXPECT_EQ(report, "Layer[8]\n"
                      "\tOverlap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 9 with\n"
                      "\t\tLayer[1] destination[0] bottom: 3 top: 4\n"
                      "\tOverlap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 9 with\n"
                      "\t\tLayer[2] destination[0] bottom: 5 top: 6\n");
}

TYPED_TEST_P(DesignValidation, FeatureCountLines)
{
    using namespace validationsuite;
    // One source, layer 0, feeding layer 2; the fields set its output count, its shift and the
    // input count of the target.
    struct Case {
        const char* name;
        std::uint16_t features;
        std::uint16_t shift;
        std::uint16_t targetInputs;
        const char* expected;
    };
    // The count compared with the target is the number of features, not the highest one plus 1: 16
    // features at shift 4 fill 4 to 19 and still count as 16 versus 20. In the third case 2
    // features at 1023 reach 1024, one past the space, while their count matches.
    const Case cases[] = {
        {"shifted start", 16, 4, 20, "Layer[2]\n\tInput range does not start from 0. Bottom: 4\n"
                                     "Layer[2]\n\tInput space feature count does not match target input feature "
                                     "count. 16 versus 20\n"},
        {"shifted start, count right", 16, 4, 16, "Layer[2]\n\tInput range does not start from 0. Bottom: 4\n"},
        {"top past the space", 2, 1023, 2,
         "Layer[2]\n\tInput range does not start from 0. Bottom: 1023\n"
         "Layer[2] input feature space top is out of bounds; top:1024 Max: 1023\n"},
        {"exact fill", 16, 0, 16, ""},
    };
    for (const Case& k : cases) {
        Configuration<TypeParam> c;
        c.cnn_layers[0].dimensions.output_shape.feature_count = k.features;
        c.cnn_layers[2].dimensions.input_shape.feature_count = k.targetInputs;
        route<TypeParam>(c, 0, 0, 2, k.shift);
        std::ostringstream report;
        // The verdict is left aside here; the text alone decides each case.
        Validation<TypeParam>::validateFeatureCount(c, report);
        EXPECT_EQ(report.str(), k.expected) << k.name;
    }
}

TYPED_TEST_P(DesignValidation, TwoSourcesFillingOneTargetPassEveryFeatureSpaceCheck)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    c.cnn_layers[0].dimensions.output_shape.feature_count = 8;
    c.cnn_layers[1].dimensions.output_shape.feature_count = 8;
    c.cnn_layers[2].dimensions.input_shape.feature_count = 16;
    // The later half, 8 to 15, comes from the earlier layer, so the checks pass only if ranges are
    // ordered by bottom first. Together 8 + 8 fill the 16 inputs with no gap.
    route<TypeParam>(c, 0, 0, 2, 8);
    route<TypeParam>(c, 1, 0, 2, 0);
    std::ostringstream report;
    EXPECT_TRUE(Validation<TypeParam>::validateContiguousFeatureSpace(c, report));
    EXPECT_TRUE(Validation<TypeParam>::validateFeatureCount(c, report));
    EXPECT_TRUE(Validation<TypeParam>::validateInputFeatureSpaceSize(c, report));
    EXPECT_EQ(report.str(), "");
}

TYPED_TEST_P(DesignValidation, InputSizeLinesFromCnnAndDvsSources)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    // The line for a CNN source prints the size before pooling along with the pooling, 4 and 2,
    // whereas the DVS line prints the size after pooling.
    c.cnn_layers[0].dimensions.output_shape.size = {4, 6};
    route<TypeParam>(c, 0, 1, 2, 0, 2); // 4/2 = 2 and 6/2 = 3 against 1 and 1
    c.dvs_layer.merge = true;
    c.dvs_layer.destinations[0] = {3, true};
    // Across, (63 - 0 + 1) / 2 = 32 with the pooling of 2 set below.
    c.dvs_layer.cut = {63, 9};
    c.dvs_layer.origin = {0, 10}; // (9 - 10 + 1) = 0 high
    c.dvs_layer.pooling = {2, 1};
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateInputFeatureSpaceSize, c, false),
              "Layer[2] input size x: 1 different than Layer[0] output size x: 4 pooling: 2\n"
              "Layer[2] input size y: 1 different than Layer[0] output size y: 6 pooling: 2\n"
              "Layer[3] input size x: 1 different than DVS output size x: 32\n"
              "Layer[3] input size y: 1 different than DVS output size y: 0\n");
}

TYPED_TEST_P(DesignValidation, DvsWithMergeFeedsOneFeature)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    // Merging the two polarities leaves one feature, which is what layer 0 takes by default;
    // without merge the count is 2.
    c.dvs_layer.destinations[0] = {0, true};
    c.dvs_layer.cut = {0, 0};
    c.dvs_layer.merge = true;
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateFeatureCount, c, true), "");
    c.dvs_layer.merge = false;
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateFeatureCount, c, false),
              "Layer[0]\n\tInput space feature count does not match target input feature count. 2 versus 1\n");
}

// This design's DVS rules in the shared feature-space checks: the channel flags never
// stop an enabled DVS route from feeding its layer, and a pooling of 0 on one axis leaves
// both size comparisons out (the chips with channel flags decide both the other way).
TYPED_TEST_P(DesignValidation, DvsRoutesFollowTheDesignsRules)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    c.dvs_layer.destinations[0] = {0, true};
    c.dvs_layer.cut = {0, 0};
    c.dvs_layer.merge = true;
    c.dvs_layer.on_channel = false;
    c.dvs_layer.off_channel = false;
    // Asking for 2 inputs forces a finding, and its text shows that the merged DVS counts as 1
    // feature even with both channel flags off.
    c.cnn_layers[0].dimensions.input_shape.feature_count = 2;
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateFeatureCount, c, false),
              "Layer[0]\n\tInput space feature count does not match target input feature count. 1 versus 2\n");
    // The range itself exists too, so the route is not dropped before counting.
    EXPECT_EQ(Validation<TypeParam>::generateLayerInputRanges(c)[0].size(), 1u);

    Configuration<TypeParam> p;
    p.dvs_layer.destinations[1] = {0, true}; // the full sensor, 128 by 128, into a 1 by 1 input
    // The y axis alone would give 128 against 1, yet no line appears; the 0 on x silences both
    // axes. The next case swaps the axes, and the last, with 1 on both, brings the two lines back.
    p.dvs_layer.pooling = {0, 1};
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateInputFeatureSpaceSize, p, true), "");
    p.dvs_layer.pooling = {1, 0};
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateInputFeatureSpaceSize, p, true), "");
    p.dvs_layer.pooling = {1, 1};
    EXPECT_EQ(detailReport(Validation<TypeParam>::validateInputFeatureSpaceSize, p, false),
              "Layer[0] input size x: 1 different than DVS output size x: 128\n"
              "Layer[0] input size y: 1 different than DVS output size y: 128\n");
}

// Routes to layer 9 or beyond and pooling 0 are left out of the feature-space checks (no
// read past the nine layers, no division by 0) and reported by the destination checks.
TYPED_TEST_P(DesignValidation, BadRoutesAreReportedWithoutACrash)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    // Target 9 and pooling 0 on the same route give two lines, then one summary for the
    // destination and one for the layer.
    route<TypeParam>(c, 0, 0, 9, 0, 0);
    // 255 is the largest value the 8-bit target field can hold. Pooling 2 is allowed, so only the
    // layer is reported.
    route<TypeParam>(c, 4, 1, 255, 0, 2);
    c.dvs_layer.destinations[1] = {12, true};
    c.dvs_layer.pooling = {0, 0};
    // The CNN layers come first in index order, then the DVS, whose own ranges precede its
    // destinations. The DVS summary ends in a full stop, unlike the layer summary, and the
    // comparison is exact.
    EXPECT_EQ(reportOf<TypeParam>(c), "Destination Layer must be in [0,8]. Actual: 9\n"
                           "Pooling must be in {1, 2, 4, 8}. Actual: 0\n"
                           "Layer[0] Destination[0] is configured incorrectly ^^^^^^\n"
                           "Layer[0] is configured incorrectly ^^^^^^\n"
                           "Destination Layer must be in [0,8]. Actual: 255\n"
                           "Layer[4] Destination[1] is configured incorrectly ^^^^^^\n"
                           "Layer[4] is configured incorrectly ^^^^^^\n"
                           "Pooling x must be in {1, 2, 4}. Actual: 0\n"
                           "Pooling y must be in {1, 2, 4}. Actual: 0\n"
                           "Destination Layer must be in [0,8]. Actual: 12\n"
                           "DVS Destination[1] is configured incorrectly ^^^^^^\n"
                           "DVS Layer is configured incorrectly ^^^^^^.\n");
}

TYPED_TEST_P(DesignValidation, DisabledDestinationIsStillChecked)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    // The route is left disabled. Its range checks run all the same, shift before pooling, and
    // 1024 is the first shift past the limit.
    c.cnn_layers[6].destinations[1].pooling = 3;
    c.cnn_layers[6].destinations[1].feature_shift = 1024;
    EXPECT_EQ(reportOf<TypeParam>(c), "Feature shift must be in [0,1023]. Actual: 1024\n"
                           "Pooling must be in {1, 2, 4, 8}. Actual: 3\n"
                           "Layer[6] Destination[1] is configured incorrectly ^^^^^^\n"
                           "Layer[6] is configured incorrectly ^^^^^^\n");
}

TYPED_TEST_P(DesignValidation, FailedDimensionsSkipSizeThresholdAndMemoryChecks)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    auto& layer = c.cnn_layers[1];
    // Expected tensor shapes are derived from these dimensions, so the shape lines change too:
    // kernel 0 gives [1][1][0][0] and a width of 9 gives [1][9][1]. They are printed ahead of the
    // range line. The bias shape depends on the output feature count, which is unchanged, so it
    // adds no line.
    layer.dimensions.kernel_size = 0;
    layer.dimensions.output_shape.size.x = 9; // would fail the size check
    layer.threshold_high = -1;                // would fail the threshold check
    EXPECT_EQ(reportOf<TypeParam>(c), "Weights array must have dimensions [1][1][0][0]\n"
                           "Weights kill bit array must have dimensions [1][1][0][0]\n"
                           "Neuron values must have dimensions [1][9][1]\n"
                           "Neuron values kill bit must have dimensions [1][9][1]\n"
                           "Kernel size must be in [1,16]. Actual: 0\n"
                           "Layer[1] is configured incorrectly ^^^^^^\n");
}

TYPED_TEST_P(DesignValidation, DimensionRangesInOrder)
{
    using namespace validationsuite;
    CNNLayerDimensions<TypeParam> d;
    // Each value here is out of range except the padding of 7 on y, the upper limit, which must
    // not produce a line. All findings are listed, so one failure does not stop the checks that
    // follow within the dimensions.
    d.stride = {3, 0};
    d.padding = {8, 7};
    d.kernel_size = 17;
    // A shape is the feature count followed by the size in x and y.
    d.input_shape = {0, {0, 129}};
    d.output_shape = {1025, {65, 0}};
    std::ostringstream report;
    EXPECT_FALSE(validate(d, report));
    EXPECT_EQ(report.str(), "Stride x must be in {1, 2, 4, 8}. Actual: 3\n"
                            "Stride y must be in {1, 2, 4, 8}. Actual: 0\n"
                            "Padding x must be in [0,7]. Actual: 8\n"
                            "Kernel size must be in [1,16]. Actual: 17\n"
                            "Input feature number must be in [1,1024]. Actual: 0\n"
                            "Input feature size x must be in [1,128]. Actual: 0\n"
                            "Input feature size y must be in [1,128]. Actual: 129\n"
                            "Output feature number must be in [1,1024]. Actual: 1025\n"
                            "Output feature size x must be in [1,64]. Actual: 65\n"
                            "Output feature size y must be in [1,64]. Actual: 0\n");
}

TYPED_TEST_P(DesignValidation, OutputSizeAndThresholdLines)
{
    using namespace validationsuite;
    // The arguments are input features, input side, output features, output side, kernel side,
    // padding and stride.
    auto layer = shapedLayer<TypeParam>(1, 5, 1, 2, 3, 0, 2); // (5 - 3) / 2 + 1 = 2
    layer.dimensions.output_shape.size = {3, 2};
    // The neuron tensors follow the changed output width. Otherwise the shape checks would add
    // lines before the ones tested here.
    layer.neurons_initial_value = util::tensor::Array3Int16(1, 3, 2);
    layer.neurons_value_kill_bit = util::tensor::Array3Bool(1, 3, 2);
    layer.threshold_high = -5;
    layer.threshold_low = 1;
    std::ostringstream report;
    EXPECT_FALSE(validate(layer, 0, report));
    EXPECT_EQ(report.str(), "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be 2. Actual: 3\n"
                            "Threshold high must be in [0,32767]. Actual: -5\n"
                            "Threshold low must be in [-32768,0]. Actual: 1\n");

    std::ostringstream yLine;
    // Input 10 with a kernel and stride of 1 and no padding should give 10, and the output is 4.
    // The axis name is passed in and only shows up in the message.
    EXPECT_FALSE(Validation<TypeParam>::validateInOutDim(10, 4, 1, 0, 1, "y", yLine));
    EXPECT_EQ(yLine.str(), "On y floor((feature_size-filter_size+2*zero_padding)/stride+1) must be 10. Actual: 4\n");
}

TYPED_TEST_P(DesignValidation, MemoryLimitsPerLayer)
{
    using namespace validationsuite;
    struct Case {
        std::size_t layer;
        CNNLayerConfig<TypeParam> config;
        const char* expected;
    };
    // The nine positions of a 3 by 3 kernel are rounded up to 16, the next power of two, which is
    // where the factor 16 comes from.
    const auto wide = shapedLayer<TypeParam>(64, 3, 64, 1, 3);            // 64 x 64 x 16 = 65536 weights
    const auto tall = shapedLayer<TypeParam>(1, 64, 16, 64, 3, 1, 1);     // 16 x 64 x 64 = 65536 neurons
    // The limit depends on the layer's position, not on its configuration: the same layer of 65536
    // weights fails at index 0 and passes at 5 and 6, and the same neurons pass at 2 and fail at
    // 3.
    const Case cases[] = {
        {0, wide, "Weight memory requirements 65536 exceeds 16384\n"},
        {5, wide, ""},
        {6, wide, ""},
        {2, tall, ""},
        {3, tall, "Neuron memory requirements 65536 exceeds 32768\n"},
    };
    for (const Case& k : cases) {
        std::ostringstream report;
        // An empty expected text stands for a valid layer, so the table needs no separate verdict.
        EXPECT_EQ(validate(k.config, k.layer, report), std::string(k.expected).empty()) << k.layer;
        EXPECT_EQ(report.str(), k.expected) << k.layer;
    }
}

TYPED_TEST_P(DesignValidation, KernelLargerThanThePaddedInputNeedsNoNeuronMemory)
{
    using namespace validationsuite;
    // Reported by the output-size check only; the memory check takes 0, not a wrapped size.
    auto layer = shapedLayer<TypeParam>(1, 2, 1, 1, 5);
    std::ostringstream report;
    EXPECT_FALSE(validate(layer, 8, report));
    EXPECT_EQ(report.str(), "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -2. Actual: 1\n"
                            "On y floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -2. Actual: 1\n");
}

TYPED_TEST_P(DesignValidation, DvsRangesAndReadoutWithoutSummary)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    // Only one axis is wrong in each pair: 128 is the first origin past the limit, and a pooling
    // of 8 is allowed for CNN destinations but not for the DVS.
    c.dvs_layer.origin = {128, 0};
    c.dvs_layer.cut = {0, 200};
    c.dvs_layer.pooling = {8, 4};
    c.dvs_layer.current_control_p5 = 16;
    c.readout.input_address_interpretation = 4;
    // Starts as true so that the check after the report proves the call wrote false into it.
    bool valid = true;
    EXPECT_EQ(reportOf<TypeParam>(c, &valid), "Origin x must be in [0,127]. Actual: 128\n"
                                   "Cut y must be in [0,127]. Actual: 200\n"
                                   "Pooling x must be in {1, 2, 4}. Actual: 8\n"
                                   "Current control P5 must be in [0,15]. Actual: 16\n"
                                   "DVS Layer is configured incorrectly ^^^^^^.\n"
                                   "Input address interpretation must be in [0,3]. Actual: 4\n");
    EXPECT_FALSE(valid);

    Configuration<TypeParam> readoutOnly;
    // With nothing else changed, the readout line stands alone, without a summary line after it.
    readoutOnly.readout.input_address_interpretation = 4;
    EXPECT_EQ(reportOf<TypeParam>(readoutOnly), "Input address interpretation must be in [0,3]. Actual: 4\n");
}

TYPED_TEST_P(DesignValidation, LayerNames)
{
    using namespace validationsuite;
    // Number 9 is the DVS; 12 lies past the layers and still gets the plain form instead of an
    // error.
    EXPECT_EQ(chip::mireldesign::layerToString(9), "DVS");
    EXPECT_EQ(chip::mireldesign::layerToString(3), "Layer[3]");
    EXPECT_EQ(chip::mireldesign::layerToString(12), "Layer[12]");
}

TYPED_TEST_P(DesignValidation, ReportExamples)
{
    using namespace validationsuite;
    struct Case {
        const char* name;
        // Receives a default configuration and alters it in place.
        std::function<void(Configuration<TypeParam>&)> change;
        std::string report;
    };
    // Whole reports from small changes. Where a case changes dimensions on a layer, it resizes the
    // tensors that depend on them, so that shape lines do not mix with the finding it is about.
    const Case cases[] = {
        {"default", [](Configuration<TypeParam>&) {}, ""},
        {"wrong weights shape",
         [](Configuration<TypeParam>& c) { c.cnn_layers[6].weights = util::tensor::Array4Int8(std::int8_t{0}, 1, 1, 1, 2); },
         "Weights array must have dimensions [1][1][1][1]\nLayer[6] is configured incorrectly ^^^^^^\n"},
        {"disabled destination pooling 0",
         [](Configuration<TypeParam>& c) { c.cnn_layers[2].destinations[1].pooling = 0; },
         "Pooling must be in {1, 2, 4, 8}. Actual: 0\nLayer[2] Destination[1] is configured incorrectly ^^^^^^\n"
         "Layer[2] is configured incorrectly ^^^^^^\n"},
        {"gap and count",
         [](Configuration<TypeParam>& c) {
             c.cnn_layers[0].dimensions.output_shape.feature_count = 8;
             c.cnn_layers[1].dimensions.output_shape.feature_count = 8;
             c.cnn_layers[0].weights = util::tensor::Array4Int8(std::int8_t{0}, 8, 1, 1, 1);
             c.cnn_layers[0].weights_kill_bit = util::tensor::Array4Bool(false, 8, 1, 1, 1);
             // All six tensors need 8 output features for layer 0 itself to stay valid.
             c.cnn_layers[0].biases = util::tensor::Array1Int16(8);
             c.cnn_layers[0].biases_kill_bit = util::tensor::Array1Bool(8);
             c.cnn_layers[0].neurons_initial_value = util::tensor::Array3Int16(8, 1, 1);
             c.cnn_layers[0].neurons_value_kill_bit = util::tensor::Array3Bool(8, 1, 1);
             // The copy has to come before the route of layer 1 is set, because it replaces the
             // whole layer, destinations included.
             c.cnn_layers[1] = c.cnn_layers[0];
             route<TypeParam>(c, 0, 0, 5, 0);
             // Layer 0 fills 0 to 7 and layer 1 fills 10 to 17, which leaves 8 and 9 without a
             // source.
             route<TypeParam>(c, 1, 0, 5, 10);
             // 18 inputs match the highest feature, 17, but the sources bring just 8 + 8 = 16, so
             // the count is reported in addition to the gap.
             c.cnn_layers[5].dimensions.input_shape.feature_count = 18;
             c.cnn_layers[5].weights = util::tensor::Array4Int8(std::int8_t{0}, 1, 18, 1, 1);
             c.cnn_layers[5].weights_kill_bit = util::tensor::Array4Bool(false, 1, 18, 1, 1);
         },
         "Layer[5]\n\tGap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 7 with\n"
         "\t\tLayer[1] destination[0] bottom: 10 top: 17\n"
         "Layer[5]\n\tInput space feature count does not match target input feature count. 16 versus 18\n"},
        {"dvs destination and readout",
         [](Configuration<TypeParam>& c) {
             // This destination is not enabled, and its target is reported nonetheless.
             c.dvs_layer.destinations[0].layer = 12;
             c.dvs_layer.pooling.y = 3;
             c.readout.input_address_interpretation = 4;
         },
         "Pooling y must be in {1, 2, 4}. Actual: 3\nDestination Layer must be in [0,8]. Actual: 12\n"
         "DVS Destination[0] is configured incorrectly ^^^^^^\nDVS Layer is configured incorrectly ^^^^^^.\n"
         "Input address interpretation must be in [0,3]. Actual: 4\n"},
        {"kernel beyond the input",
         [](Configuration<TypeParam>& c) {
             auto& d = c.cnn_layers[4].dimensions;
             d.input_shape.size = {3, 3};
             // On a 3 by 3 input this asks for an output of 3 - 5 + 1 = -1 on each axis.
             d.kernel_size = 5;
             c.cnn_layers[4].weights = util::tensor::Array4Int8(std::int8_t{0}, 1, 1, 5, 5);
             c.cnn_layers[4].weights_kill_bit = util::tensor::Array4Bool(false, 1, 1, 5, 5);
         },
         "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -1. Actual: 1\n"
         "On y floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -1. Actual: 1\n"
         "Layer[4] is configured incorrectly ^^^^^^\n"},
    };
    for (const Case& test : cases) {
        Configuration<TypeParam> c;
        test.change(c);
        const auto [valid, report] = chip::mireldesign::validateConfiguration(c);
        EXPECT_EQ(report, test.report) << test.name;
        EXPECT_EQ(valid, test.report.empty()) << test.name;
        std::ostringstream again;
        // The stream form must agree with the form that returns a pair, in verdict and in text.
        EXPECT_EQ(validate(c, again), valid) << test.name;
        EXPECT_EQ(again.str(), report) << test.name;
    }
}

TYPED_TEST_P(DesignValidation, DetailFunctionsAndLayerLimits)
{
    using namespace validationsuite;
    Configuration<TypeParam> c;
    // One feature at position 4: the count of 1 matches the target, so the start of the range is
    // the single finding.
    route<TypeParam>(c, 0, 0, 2, 4);
    std::ostringstream report;
    EXPECT_FALSE(Validation<TypeParam>::validateFeatureCount(c, report));
    EXPECT_EQ(report.str(), "Layer[2]\n\tInput range does not start from 0. Bottom: 4\n");
    EXPECT_EQ(chip::mireldesign::layerToString(9), "DVS");
    std::ostringstream limits;
    // Indexes 0 to 8 have memory limits. Index 9 must throw even for a default layer, rather than
    // pick up a limit that does not exist.
    EXPECT_THROW(validate(CNNLayerConfig<TypeParam>{}, 9, limits), std::out_of_range);
}

// A test left out of this list makes GoogleTest stop with an error when the suite is instantiated.
REGISTER_TYPED_TEST_SUITE_P(DesignValidation, DefaultConfigurationIsValidWithAnEmptyReport,
                            DisabledRoutesMakeNoFeatureSpaceFindings, TwoSourcesAtFeatureZeroOverlapAndOverfill,
                            GapNamesTheLowerRangeFirstAndEqualBottomsKeepSourceOrder,
                            OverlapsOfNonNeighboursAreReportedToo, FeatureCountLines,
                            TwoSourcesFillingOneTargetPassEveryFeatureSpaceCheck, InputSizeLinesFromCnnAndDvsSources,
                            DvsWithMergeFeedsOneFeature, DvsRoutesFollowTheDesignsRules,
                            BadRoutesAreReportedWithoutACrash, DisabledDestinationIsStillChecked,
                            FailedDimensionsSkipSizeThresholdAndMemoryChecks, DimensionRangesInOrder,
                            OutputSizeAndThresholdLines, MemoryLimitsPerLayer,
                            KernelLargerThanThePaddedInputNeedsNoNeuronMemory, DvsRangesAndReadoutWithoutSummary,
                            LayerNames, ReportExamples, DetailFunctionsAndLayerLimits);

} // namespace designtest
