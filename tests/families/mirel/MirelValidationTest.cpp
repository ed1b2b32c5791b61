// Validation of mirel configurations: the lines of each check in order, the summaries
// of the whole check, the memory limits, and routes that name no layer or pool by 0.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MirelFixtures.hpp"
#include "mirel/Configuration.hpp"

using namespace mirel::configuration;
// Qualified: a neighbouring file's using-directive may bring in another family's checks.
using checks = chip::mireldesign::Validation<mirel::Tag>;
using mireltest::shapedLayer;

namespace {

// Every test that goes through here also holds the rule that the flag is true exactly when the
// report is empty. The flag is handed out only to a caller that passes a pointer; the others
// compare the text alone.
std::string reportOf(const MirelConfiguration& configuration, bool* valid = nullptr)
{
    const auto [ok, report] = mirel::validateConfiguration(configuration);
    // EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns a string.
    EXPECT_EQ(ok, report.empty()) << report;
    if (valid) *valid = ok;
    return report;
}

// Runs one check on its own, so that findings of the other checks do not mix into the text. The
// expected return value is compared here; the text is left to the caller.
template <class Check>
std::string detailReport(Check check, const MirelConfiguration& configuration, bool expected)
{
    std::ostringstream report;
    EXPECT_EQ(check(configuration, report), expected) << report.str();
    return report.str();
}

// The source's features land in the target's input from shift upwards: 6 output features at shift
// 10 cover 10..15. Target and pooling go in unchecked, which lets tests pass bad ones such as 9 or
// 255, but source and d index the arrays directly and must exist.
void route(MirelConfiguration& c, int source, int d, int target, std::uint16_t shift, std::uint8_t pooling = 1)
{
    auto& destination = c.cnn_layers[source].destinations[d];
    destination.enable = true;
    destination.layer = static_cast<std::uint8_t>(target);
    destination.feature_shift = shift;
    destination.pooling = pooling;
}

} // namespace

TEST(MirelValidation, DefaultConfigurationIsValidWithAnEmptyReport)
{
    bool valid = false;
    EXPECT_EQ(reportOf(MirelConfiguration{}, &valid), "");
    EXPECT_TRUE(valid);
}

TEST(MirelValidation, DisabledRoutesMakeNoFeatureSpaceFindings)
{
    MirelConfiguration c;
    c.cnn_layers[2].dimensions.input_shape.feature_count = 7; // nobody feeds it
    // The target is set but enable stays false. Were the route counted, its one default feature
    // would be reported against the 7 set above.
    c.cnn_layers[0].destinations[0].layer = 2;
    std::ostringstream report;
    EXPECT_TRUE(checks::validateContiguousFeatureSpace(c, report));
    EXPECT_TRUE(checks::validateFeatureCount(c, report));
    EXPECT_TRUE(checks::validateInputFeatureSpaceSize(c, report));
    EXPECT_EQ(report.str(), "");
}

// A default layer has one output and one input feature, so both sources cover 0..0 of layer 2.
// That makes two separate findings: the ranges collide, and their sum of 2 features exceeds the
// target's 1.
TEST(MirelValidation, TwoSourcesAtFeatureZeroOverlapAndOverfill)
{
    MirelConfiguration c;
    route(c, 0, 0, 2, 0);
    route(c, 1, 0, 2, 0);
    EXPECT_EQ(reportOf(c), "Layer[2]\n"
                           "\tOverlap between:\n"
                           "\t\tLayer[0] destination[0] bottom: 0 top: 0 with\n"
                           "\t\tLayer[1] destination[0] bottom: 0 top: 0\n"
                           "Layer[2]\n"
                           "\tInput space feature count does not match target input feature count. 2 versus 1\n");
}

TEST(MirelValidation, GapNamesTheLowerRangeFirstAndEqualBottomsKeepSourceOrder)
{
    MirelConfiguration c;
    c.cnn_layers[3].dimensions.output_shape.feature_count = 6; // 10..15
    c.cnn_layers[1].dimensions.output_shape.feature_count = 8; // 0..7
    // Layer 1 ends at 7 and layer 3 starts at 10, so features 8 and 9 have no source.
    route(c, 3, 1, 4, 10);
    route(c, 1, 0, 4, 0);
    EXPECT_EQ(detailReport(checks::validateContiguousFeatureSpace, c, false),
              "Layer[4]\n"
              "\tGap between:\n"
              "\t\tLayer[1] destination[0] bottom: 0 top: 7 with\n"
              "\t\tLayer[3] destination[1] bottom: 10 top: 15\n");

    // Sorting is stable: the DVS (source 9) stays after the CNN sources with the same bottom.
    MirelConfiguration s;
    s.dvs_layer.destinations[1] = {5, true};
    route(s, 6, 1, 5, 0);
    const auto ranges = checks::generateLayerInputRanges(s);
    // ASSERT, because the lines below index into the result. There is one list per CNN layer, and
    // both sources of layer 5 sit in ranges[5].
    ASSERT_EQ(ranges.size(), 9u);
    ASSERT_EQ(ranges[5].size(), 2u);
    EXPECT_EQ(ranges[5][0].source_layer, 6u);
    EXPECT_EQ(ranges[5][0].destination_index, 1u);
    EXPECT_EQ(ranges[5][1].source_layer, 9u);
    EXPECT_EQ(ranges[5][1].top, 1); // two polarities without merge
}

// Sorted by bottom the ranges are 0..9, 3..4 and 5..6. The last two join without a gap, and the
// third overlaps only the first, which is not its neighbour. Comparing neighbours alone would lose
// the second finding.
TEST(MirelValidation, OverlapsOfNonNeighboursAreReportedToo)
{
    MirelConfiguration c;
    c.cnn_layers[0].dimensions.output_shape.feature_count = 10; // 0..9
    c.cnn_layers[1].dimensions.output_shape.feature_count = 2;  // 3..4
    c.cnn_layers[2].dimensions.output_shape.feature_count = 2;  // 5..6
    route(c, 0, 0, 8, 0);
    route(c, 1, 0, 8, 3);
    route(c, 2, 0, 8, 5);
    const std::string report = detailReport(checks::validateContiguousFeatureSpace, c, false);
    EXPECT_EQ(report, "Layer[8]\n"
                      "\tOverlap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 9 with\n"
                      "\t\tLayer[1] destination[0] bottom: 3 top: 4\n"
                      "\tOverlap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 9 with\n"
                      "\t\tLayer[2] destination[0] bottom: 5 top: 6\n");
}

TEST(MirelValidation, FeatureCountLines)
{
    struct Case {
        const char* name;
        std::uint16_t features;
        std::uint16_t shift;
        std::uint16_t targetInputs;
        const char* expected;
    };
    // The count compared is the sum of the sources' features, not the highest one used: 16
    // features from shift 4 end at 19, yet the text says 16 versus 20, and a target with 16 inputs
    // gets only the start finding. Two features from 1023 end at 1024, one past the space.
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
        MirelConfiguration c;
        c.cnn_layers[0].dimensions.output_shape.feature_count = k.features;
        c.cnn_layers[2].dimensions.input_shape.feature_count = k.targetInputs;
        route(c, 0, 0, 2, k.shift);
        std::ostringstream report;
        checks::validateFeatureCount(c, report);
        EXPECT_EQ(report.str(), k.expected) << k.name;
    }
}

TEST(MirelValidation, TwoSourcesFillingOneTargetPassEveryFeatureSpaceCheck)
{
    MirelConfiguration c;
    c.cnn_layers[0].dimensions.output_shape.feature_count = 8;
    c.cnn_layers[1].dimensions.output_shape.feature_count = 8;
    c.cnn_layers[2].dimensions.input_shape.feature_count = 16;
    // Layer 0 fills 8..15 and layer 1 fills 0..7. In source order the upper half comes first, so
    // the ranges join up only once they are sorted by bottom; together they make exactly 16
    // inputs.
    route(c, 0, 0, 2, 8);
    route(c, 1, 0, 2, 0);
    std::ostringstream report;
    EXPECT_TRUE(checks::validateContiguousFeatureSpace(c, report));
    EXPECT_TRUE(checks::validateFeatureCount(c, report));
    EXPECT_TRUE(checks::validateInputFeatureSpaceSize(c, report));
    EXPECT_EQ(report.str(), "");
}

TEST(MirelValidation, InputSizeLinesFromCnnAndDvsSources)
{
    MirelConfiguration c;
    c.cnn_layers[0].dimensions.output_shape.size = {4, 6};
    route(c, 0, 1, 2, 0, 2); // 4/2 = 2 and 6/2 = 3 against 1 and 1
    c.dvs_layer.merge = true;
    c.dvs_layer.destinations[0] = {3, true};
    // Both ends count: x runs from 0 to 63, which is 64 columns, and pooling 2 makes that the 32
    // in the report.
    c.dvs_layer.cut = {63, 9};
    c.dvs_layer.origin = {0, 10}; // (9 - 10 + 1) = 0 high
    c.dvs_layer.pooling = {2, 1};
    // The CNN lines print the size before pooling with the pooling beside it, while the DVS lines
    // print the size after pooling.
    EXPECT_EQ(detailReport(checks::validateInputFeatureSpaceSize, c, false),
              "Layer[2] input size x: 1 different than Layer[0] output size x: 4 pooling: 2\n"
              "Layer[2] input size y: 1 different than Layer[0] output size y: 6 pooling: 2\n"
              "Layer[3] input size x: 1 different than DVS output size x: 32\n"
              "Layer[3] input size y: 1 different than DVS output size y: 0\n");
}

TEST(MirelValidation, DvsWithMergeFeedsOneFeature)
{
    MirelConfiguration c;
    c.dvs_layer.destinations[0] = {0, true};
    c.dvs_layer.cut = {0, 0};
    c.dvs_layer.merge = true;
    EXPECT_EQ(detailReport(checks::validateFeatureCount, c, true), "");
    c.dvs_layer.merge = false;
    EXPECT_EQ(detailReport(checks::validateFeatureCount, c, false),
              "Layer[0]\n\tInput space feature count does not match target input feature count. 2 versus 1\n");
}

// This design's DVS rules in the shared feature-space checks: the channel flags never
// stop an enabled DVS route from feeding its layer, and a pooling of 0 on one axis leaves
// both size comparisons out (the chips with channel flags decide both the other way).
TEST(MirelValidation, DvsRoutesFollowTheDesignsRules)
{
    MirelConfiguration c;
    c.dvs_layer.destinations[0] = {0, true};
    c.dvs_layer.cut = {0, 0};
    c.dvs_layer.merge = true;
    c.dvs_layer.on_channel = false;
    c.dvs_layer.off_channel = false;
    // Two inputs against one merged feature make the route visible: had the flags dropped it,
    // layer 0 would have no source and, like other unfed layers, no finding.
    c.cnn_layers[0].dimensions.input_shape.feature_count = 2;
    EXPECT_EQ(detailReport(checks::validateFeatureCount, c, false),
              "Layer[0]\n\tInput space feature count does not match target input feature count. 1 versus 2\n");
    EXPECT_EQ(checks::generateLayerInputRanges(c)[0].size(), 1u);

    MirelConfiguration p;
    p.dvs_layer.destinations[1] = {0, true}; // the full sensor, 128 by 128, into a 1 by 1 input
    p.dvs_layer.pooling = {0, 1};
    // The sizes differ on both axes, 128 against 1, so an empty report means that a 0 on x
    // silences y as well. The next check shows the reverse.
    EXPECT_EQ(detailReport(checks::validateInputFeatureSpaceSize, p, true), "");
    p.dvs_layer.pooling = {1, 0};
    EXPECT_EQ(detailReport(checks::validateInputFeatureSpaceSize, p, true), "");
    p.dvs_layer.pooling = {1, 1};
    EXPECT_EQ(detailReport(checks::validateInputFeatureSpaceSize, p, false),
              "Layer[0] input size x: 1 different than DVS output size x: 128\n"
              "Layer[0] input size y: 1 different than DVS output size y: 128\n");
}

// Routes to layer 9 or beyond and pooling 0 are left out of the feature-space checks (no
// read past the nine layers, no division by 0) and reported by the destination checks.
TEST(MirelValidation, BadRoutesAreReportedWithoutACrash)
{
    MirelConfiguration c;
    // Layer 9 is the first index past the nine layers, and pooling 0 on the same route gives it a
    // second finding. The route from layer 4 has a valid pooling, so only its target is named.
    route(c, 0, 0, 9, 0, 0);
    route(c, 4, 1, 255, 0, 2);
    c.dvs_layer.destinations[1] = {12, true};
    c.dvs_layer.pooling = {0, 0};
    // Each summary follows the findings it covers, from the inside out: the values, then the
    // destination, then the layer, with the CNN layers before the DVS.
    EXPECT_EQ(reportOf(c), "Destination Layer must be in [0,8]. Actual: 9\n"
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

// The route is never enabled, yet its values are held to their ranges, in contrast to the
// feature-space checks, which skip it. 1024 is one past the largest shift.
TEST(MirelValidation, DisabledDestinationIsStillChecked)
{
    MirelConfiguration c;
    c.cnn_layers[6].destinations[1].pooling = 3;
    c.cnn_layers[6].destinations[1].feature_shift = 1024;
    EXPECT_EQ(reportOf(c), "Feature shift must be in [0,1023]. Actual: 1024\n"
                           "Pooling must be in {1, 2, 4, 8}. Actual: 3\n"
                           "Layer[6] Destination[1] is configured incorrectly ^^^^^^\n"
                           "Layer[6] is configured incorrectly ^^^^^^\n");
}

TEST(MirelValidation, FailedDimensionsSkipSizeThresholdAndMemoryChecks)
{
    MirelConfiguration c;
    auto& layer = c.cnn_layers[1];
    // The wanted weight shape is derived from the kernel, so with 0 the default arrays no longer
    // fit, and their lines come before the kernel's own. The wanted neuron shape follows the
    // output size of 9 in the same way.
    layer.dimensions.kernel_size = 0;
    layer.dimensions.output_shape.size.x = 9; // would fail the size check
    layer.threshold_high = -1;                // would fail the threshold check
    EXPECT_EQ(reportOf(c), "Weights array must have dimensions [1][1][0][0]\n"
                           "Weights kill bit array must have dimensions [1][1][0][0]\n"
                           "Neuron values must have dimensions [1][9][1]\n"
                           "Neuron values kill bit must have dimensions [1][9][1]\n"
                           "Kernel size must be in [1,16]. Actual: 0\n"
                           "Layer[1] is configured incorrectly ^^^^^^\n");
}

// Calls the dimension check directly, so no array shapes and no layer summary appear. No finding
// stops the rest. Padding y at 7 is the one value in range and has no line.
TEST(MirelValidation, DimensionRangesInOrder)
{
    CNNLayerDimensions d;
    d.stride = {3, 0};
    d.padding = {8, 7};
    d.kernel_size = 17;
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

TEST(MirelValidation, OutputSizeAndThresholdLines)
{
    auto layer = shapedLayer(1, 5, 1, 2, 3, 0, 2); // (5 - 3) / 2 + 1 = 2
    // Only x is made wrong. The two neuron arrays have to follow the new 1 by 3 by 2 shape, since
    // a mismatch would fail the dimensions, and the size and threshold checks would then be
    // skipped.
    layer.dimensions.output_shape.size = {3, 2};
    layer.neurons_initial_value = util::tensor::Array3Int16(1, 3, 2);
    layer.neurons_value_kill_bit = util::tensor::Array3Bool(1, 3, 2);
    layer.threshold_high = -5;
    layer.threshold_low = 1;
    std::ostringstream report;
    EXPECT_FALSE(validate(layer, 0, report));
    EXPECT_EQ(report.str(), "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be 2. Actual: 3\n"
                            "Threshold high must be in [0,32767]. Actual: -5\n"
                            "Threshold low must be in [-32768,0]. Actual: 1\n");

    // Input 10 with kernel 1, stride 1 and no padding gives (10 - 1 + 0) / 1 + 1 = 10, against the
    // output of 4 that is passed in.
    std::ostringstream yLine;
    EXPECT_FALSE(checks::validateInOutDim(10, 4, 1, 0, 1, "y", yLine));
    EXPECT_EQ(yLine.str(), "On y floor((feature_size-filter_size+2*zero_padding)/stride+1) must be 10. Actual: 4\n");
}

// The limits belong to the layer index, so the same configuration passes at one index and fails at
// another. 65536 is accepted for weights by layers 5 and 6 and for neurons by layer 2, but exceeds
// the limits of layers 0 and 3.
TEST(MirelValidation, MemoryLimitsPerLayer)
{
    struct Case {
        std::size_t layer;
        CNNLayerConfig config;
        const char* expected;
    };
    // A 3 by 3 kernel is charged 16 places rather than 9, which brings the 4096 kernels to 65536.
    const auto wide = shapedLayer(64, 3, 64, 1, 3);            // 64 x 64 x 16 = 65536 weights
    const auto tall = shapedLayer(1, 64, 16, 64, 3, 1, 1);     // 16 x 64 x 64 = 65536 neurons
    const Case cases[] = {
        {0, wide, "Weight memory requirements 65536 exceeds 16384\n"},
        {5, wide, ""},
        {6, wide, ""},
        {2, tall, ""},
        {3, tall, "Neuron memory requirements 65536 exceeds 32768\n"},
    };
    for (const Case& k : cases) {
        std::ostringstream report;
        EXPECT_EQ(validate(k.config, k.layer, report), std::string(k.expected).empty()) << k.layer;
        EXPECT_EQ(report.str(), k.expected) << k.layer;
    }
}

TEST(MirelValidation, KernelLargerThanThePaddedInputNeedsNoNeuronMemory)
{
    // Reported by the output-size check only; the memory check takes 0, not a wrapped size.
    auto layer = shapedLayer(1, 2, 1, 1, 5);
    std::ostringstream report;
    // On each axis (2 - 5 + 0) / 1 + 1 = -2, printed with its sign. Taken as an unsigned size it
    // would be huge, and the memory check would add a line of its own.
    EXPECT_FALSE(validate(layer, 8, report));
    EXPECT_EQ(report.str(), "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -2. Actual: 1\n"
                            "On y floor((feature_size-filter_size+2*zero_padding)/stride+1) must be -2. Actual: 1\n");
}

TEST(MirelValidation, DvsRangesAndReadoutWithoutSummary)
{
    MirelConfiguration c;
    c.dvs_layer.origin = {128, 0};
    c.dvs_layer.cut = {0, 200};
    // 8 is a valid pooling for a CNN destination but not for the DVS, whose largest is 4.
    c.dvs_layer.pooling = {8, 4};
    c.dvs_layer.current_control_p5 = 16;
    c.readout.input_address_interpretation = 4;
    bool valid = true;
    EXPECT_EQ(reportOf(c, &valid), "Origin x must be in [0,127]. Actual: 128\n"
                                   "Cut y must be in [0,127]. Actual: 200\n"
                                   "Pooling x must be in {1, 2, 4}. Actual: 8\n"
                                   "Current control P5 must be in [0,15]. Actual: 16\n"
                                   "DVS Layer is configured incorrectly ^^^^^^.\n"
                                   "Input address interpretation must be in [0,3]. Actual: 4\n");
    EXPECT_FALSE(valid);

    // With the DVS in order the readout finding stands alone: unlike the layers, the readout gets
    // no summary line.
    MirelConfiguration readoutOnly;
    readoutOnly.readout.input_address_interpretation = 4;
    EXPECT_EQ(reportOf(readoutOnly), "Input address interpretation must be in [0,3]. Actual: 4\n");
}

// An index past 9 is not refused but printed as it stands; 9 itself is the DVS as a source.
TEST(MirelValidation, LayerNames)
{
    EXPECT_EQ(chip::mireldesign::layerToString(9), "DVS");
    EXPECT_EQ(chip::mireldesign::layerToString(3), "Layer[3]");
    EXPECT_EQ(chip::mireldesign::layerToString(12), "Layer[12]");
}
