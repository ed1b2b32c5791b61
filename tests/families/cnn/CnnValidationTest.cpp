// Validation of the parts every CNN chip has, run on each family's records and whole
// check: the report lines of each check, their order in the whole check, the memory
// limits and the feature-space checks. The DVS filter and the other parts of a family's
// own are tested with the family.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CnnFamilies.hpp"
#include "chip/cnn/ConfigValidation.hpp"
#include "chip/cnn/FeatureSpace.hpp"

namespace {

using chip::cnn::generateLayerInputRanges;
using chip::cnn::layerToString;
using chip::cnn::validateContiguousFeatureSpace;
using chip::cnn::validateFeatureCount;
using chip::cnn::validateInputFeatureSpaceSize;
using chip::cnn::configuration::validate;

// An empty fixture: it holds no state and serves to run the tests below once for each type in
// cnn::Families. A test reaches its family's records and functions through TypeParam, so the
// expected texts and limits written here have to hold for all the families in that list.
template <class T>
struct CnnValidation : ::testing::Test {};
TYPED_TEST_SUITE(CnnValidation, cnn::Families, cnn::FamilyName);

// A second fixture over the same families, so that a failure in the routing between layers shows
// under another suite name than a failure in a layer's own values.
template <class T>
struct CnnFeatureSpace : ::testing::Test {};
TYPED_TEST_SUITE(CnnFeatureSpace, cnn::Families, cnn::FamilyName);

// Runs the family's whole check and hands back its text. The flag is compared with the emptiness
// of the text on the way, so a test that compares the returned string has also pinned the flag.
// EXPECT is needed here rather than ASSERT, because gtest's ASSERT macros return without a value
// and do not compile in a function that returns a string.
template <class P>
std::string reportOf(const typename P::MirelConfiguration& configuration)
{
    const auto [valid, report] = P::validateConfiguration(configuration);
    EXPECT_EQ(valid, report.empty()) << report;
    return report;
}

// A layer of the given geometry whose tensors have the shapes it calls for.
template <class P>
typename P::CnnLayerConfig shapedLayer(std::uint16_t in, std::uint8_t inSize, std::uint16_t out, std::uint8_t outSize,
                                       std::uint8_t kernel, std::uint8_t padding = 0, std::uint8_t stride = 1)
{
    typename P::CnnLayerConfig layer;
    auto& d = layer.dimensions;
    d.input_shape = {in, {inSize, inSize}};
    d.output_shape = {out, {outSize, outSize}};
    d.kernel_size = kernel;
    d.padding = {padding, padding};
    d.stride = {stride, stride};
    // The tensor shapes are asked of the dimensions record, so the geometry above must be complete
    // before this point; a size changed later leaves the tensors with their old shape, and the
    // caller then has to rebuild them.
    layer.weights = util::tensor::Array4Int8(d.getWeightsArrayDimensions());
    layer.weights_kill_bit = util::tensor::Array4Bool(d.getWeightsArrayDimensions());
    layer.biases = util::tensor::Array1Int16(d.getBiasesArrayDimensions());
    layer.biases_kill_bit = util::tensor::Array1Bool(d.getBiasesArrayDimensions());
    layer.neurons_initial_value = util::tensor::Array3Int16(d.getNeuronStatesArrayDimensions());
    layer.neurons_value_kill_bit = util::tensor::Array3Bool(d.getNeuronStatesArrayDimensions());
    return layer;
}

// A layer of a sound geometry whose tensors fit it, from its sizes alone.
template <class P>
typename P::CnnLayerConfig layerOf(std::uint16_t in, std::uint16_t out, std::uint8_t kernel, std::uint8_t inSize,
                                   std::uint8_t outSize)
{
    // The sizes come in another order than in shapedLayer: features in and out, kernel, then the
    // map sizes. All are plain integers, so arguments in the wrong order compile without
    // complaint. Padding and stride keep the record's defaults, and a test that needs others sets
    // them afterwards.
    typename P::CnnLayerConfig layer;
    layer.dimensions.kernel_size = kernel;
    layer.dimensions.input_shape = {in, {inSize, inSize}};
    layer.dimensions.output_shape = {out, {outSize, outSize}};
    // The shapes are written out by hand instead of being asked of the dimensions record, so they
    // do not depend on its shape functions. The first argument is the fill value and the extents
    // follow, output features before input features: 64 outputs of 3 x 3 kernels over 2 inputs
    // would be 64, 2, 3, 3.
    layer.weights = util::tensor::Array4Int8{std::int8_t{0}, out, in, kernel, kernel};
    layer.weights_kill_bit = util::tensor::Array4Bool{false, out, in, kernel, kernel};
    layer.biases = util::tensor::Array1Int16{std::int16_t{0}, out};
    layer.biases_kill_bit = util::tensor::Array1Bool{false, out};
    layer.neurons_initial_value = util::tensor::Array3Int16{std::int16_t{0}, out, outSize, outSize};
    layer.neurons_value_kill_bit = util::tensor::Array3Bool{false, out, outSize, outSize};
    return layer;
}

// Checks one layer as if it sat at the given index. The index matters because the memory limits
// differ between layers: the same record can pass at 5 and fail at 0. As in reportOf, the flag
// must agree with the emptiness of the text.
template <class Layer>
std::string layerReport(const Layer& layer, std::size_t index)
{
    std::ostringstream report;
    const bool valid = validate(layer, index, report);
    EXPECT_EQ(valid, report.str().empty()) << report.str();
    return report.str();
}

// Enables slot d of the source layer towards the target. The shift is the target's input feature
// on which the source's feature 0 lands, so 4 features with shift 6 occupy 6 to 9. Pooling is left
// as it was; a test that wants another value sets it as well.
template <class Configuration>
void route(Configuration& c, std::size_t source, std::size_t d, std::uint8_t target, std::uint16_t shift)
{
    auto& destination = c.cnn_layers[source].destinations[d];
    destination.enable = true;
    destination.layer = target;
    destination.feature_shift = shift;
}

// The feature-space checks, each with its own report.
const auto contiguousFeatureSpace = [](const auto& c, std::ostream& report) {
    // The generic lambda gives checkReport one object to call with any family's configuration
    // type; the type is deduced at the call, inside the check.
    return validateContiguousFeatureSpace(c, report);
};
const auto featureCount = [](const auto& c, std::ostream& report) { return validateFeatureCount(c, report); };
const auto inputFeatureSpaceSize = [](const auto& c, std::ostream& report) {
    return validateInputFeatureSpaceSize(c, report);
};

// The expected flag is given by the caller rather than derived from the text, so a check that
// writes the right lines but returns the wrong result still fails. Each call starts with a fresh
// stream, which lets a test run several checks on one configuration without their texts mixing.
template <class Check, class Configuration>
std::string checkReport(Check check, const Configuration& configuration, bool expected)
{
    std::ostringstream report;
    EXPECT_EQ(check(configuration, report), expected) << report.str();
    return report.str();
}

} // namespace

TYPED_TEST(CnnValidation, DefaultAndPopulatedConfigurationsAreValid)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    // Comparing the whole pair pins the flag and the empty text at once. Other tests rely on this
    // result: they start from a default configuration, change a few values and take the complete
    // report to come from those changes.
    EXPECT_EQ(P::validateConfiguration(MirelConfiguration{}), std::make_pair(true, std::string()));
    EXPECT_EQ(reportOf<P>(P::populated()), "");
    // Values that no check looks at.
    MirelConfiguration unchecked;
    // These are the largest values of 16 and 8 bits. They stand in contrast to neighbours in the
    // same records that do have a range, such as the readout modes and the DVS trims; a range
    // added for one of these fields would show up here.
    unchecked.readout.threshold = 65535;
    unchecked.factory_config.out_data_request_delay = 255;
    unchecked.factory_config.dvs.sensor_config_timing = 255;
    unchecked.dvs_layer.mirror = {true, true};
    EXPECT_EQ(reportOf<P>(unchecked), "");
}

TYPED_TEST(CnnValidation, EachReportFormWithItsSummaries)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    // The struct is local to the test because MirelConfiguration is a different type for each
    // family. A plain function pointer is enough for the change, since the lambdas below capture
    // nothing and convert to it.
    struct Refusal {
        const char* what;
        void (*change)(MirelConfiguration&);
        std::string report; // the whole report of validateConfiguration
    };
    // Each expected text is complete and runs from the inside out: the line of the bad value
    // first, then a summary for every part around it. Layer 9 in a destination of layer 2 gives
    // the range line, then "Layer[2] Destination[1]", then "Layer[2]". Spaces and full stops
    // differ between the summaries and are part of what is compared.
    const std::vector<Refusal> cases{
        {"default", [](MirelConfiguration&) {}, ""},
        {"stride x 3 stops the layer's later checks",
         [](MirelConfiguration& c) { c.cnn_layers[0].dimensions.stride.x = 3, c.cnn_layers[0].threshold_low = 5; },
         "Stride x must be in {1, 2, 4, 8}. Actual: 3\nLayer[0] is configured incorrectly \n"},
        {"threshold high -1", [](MirelConfiguration& c) { c.cnn_layers[3].threshold_high = -1; },
         "Threshold high must be in [0,32767]. Actual: -1\nLayer[3] is configured incorrectly \n"},
        {"a disabled destination to layer 9", [](MirelConfiguration& c) { c.cnn_layers[2].destinations[1].layer = 9; },
         "Destination Layer must be in [0,8]. Actual: 9\nLayer[2] Destination[1] is configured incorrectly.\n"
         "Layer[2] is configured incorrectly \n"},
        {"an enabled destination past layer 8 with pooling 0",
         [](MirelConfiguration& c) {
             // Layer 200 has no list of input ranges to join, so the feature-space checks add
             // nothing and the text holds just the two range lines and their summaries. Both
             // values are reported: a bad target does not end the check of its destination.
             route(c, 0, 0, 200, 0);
             c.cnn_layers[0].destinations[0].pooling = 0;
         },
         "Destination Layer must be in [0,8]. Actual: 200\nPooling must be in {1, 2, 4, 8}. Actual: 0\n"
         "Layer[0] Destination[0] is configured incorrectly.\nLayer[0] is configured incorrectly \n"},
        {"an enabled destination with pooling 0",
         [](MirelConfiguration& c) {
             // Here the target exists, so the route does take part in the feature-space checks.
             // One default output feature fills the one input feature of layer 1, and the size
             // comparison is skipped at pooling 0, which leaves the pooling line alone.
             route(c, 0, 0, 1, 0);
             c.cnn_layers[0].destinations[0].pooling = 0;
         },
         "Pooling must be in {1, 2, 4, 8}. Actual: 0\nLayer[0] Destination[0] is configured incorrectly.\n"
         "Layer[0] is configured incorrectly \n"},
        {"an enabled DVS destination past layer 8 with pooling 0",
         [](MirelConfiguration& c) {
             // The DVS record takes its enable flag first and the layer second, the reverse of
             // CnnLayerDestination. The destinations are checked before the pooling, and the
             // pooling of this layer stops at 4 where that of a CNN destination goes up to 8.
             c.dvs_layer.destinations[0] = DvsLayerDestination{true, 12};
             c.dvs_layer.pooling = {0, 0};
         },
         "Destination Layer must be in [0,8]. Actual: 12\nDVS Destination[0] is configured incorrectly.\n"
         "Pooling x must be in {1, 2, 4}. Actual: 0\nPooling y must be in {1, 2, 4}. Actual: 0\n"
         "DVS Layer is configured incorrectly.\n"},
        {"the kernel timing, first fault only",
         [](MirelConfiguration& c) { c.factory_config.cnn_layers[4].kernel = {64, 0, 4}; },
         "Timing control SRAM clock pulse must be in [0,63]. Actual: 64\n"
         "Kernel timing control is configured incorrectly\nLayer [4] is configured incorrectly.\n"
         "Factory configuration is configured incorrectly.\n"},
        {"a readout neuron, first fault only",
         [](MirelConfiguration& c) { c.factory_config.neurons[7] = {8, 8}; },
         "Neuron clock delay must be in [0,7]. Actual: 8\nReadout neuron [7] is configured incorrectly.\n"
         "Factory configuration is configured incorrectly.\n"},
        {"input interface and DVS trims",
         [](MirelConfiguration& c) {
             // Two faults in different parts of the factory record both come out under one
             // summary. Stopping at the first fault is a habit of the timing and neuron records,
             // not of the factory check around them.
             c.factory_config.out_num_channels = 0;
             c.factory_config.dvs.current_out3 = 64;
         },
         "Number of parallel output channels must be in [1,3]. Actual: 0\n"
         "Current out 3 must be in [0,63]. Actual: 64\nFactory configuration is configured incorrectly.\n"},
        {"DVS cut x 128", [](MirelConfiguration& c) { c.dvs_layer.cut.x = 128; },
         "Cut x must be in [0,127]. Actual: 128\nDVS Layer is configured incorrectly.\n"},
        {"DVS origin x 200", [](MirelConfiguration& c) { c.dvs_layer.origin.x = 200; },
         "Origin x must be in [0,127]. Actual: 200\nDVS Layer is configured incorrectly.\n"},
        {"readout modes",
         [](MirelConfiguration& c) { c.readout.input_address_interpretation = 4, c.readout.p2s_input_selection = 9; },
         "Input address interpretation must be in [0,3]. Actual: 4\nP2S input mode must be in [0,3]. Actual: 9\n"
         "Readout layer is configured incorrectly.\n"},
    };
    // Every case gets a new default configuration, so no change carries over into the next one.
    // The check is called directly instead of through reportOf, so that both failure messages can
    // name the case.
    for (const Refusal& c : cases) {
        MirelConfiguration configuration;
        c.change(configuration);
        const auto [valid, report] = P::validateConfiguration(configuration);
        EXPECT_EQ(valid, c.report.empty()) << c.what;
        EXPECT_EQ(report, c.report) << c.what;
    }
}

TYPED_TEST(CnnValidation, AZeroKernelReportsItsShapesAndRangeAndSkipsTheChecksThatNeedASoundGeometry)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    // The default tensors hold one value, with all extents 1. Kernel size 0 turns the weight shape
    // that is called for into [1][1][0][0], so both weight tensors stop matching, while the bias
    // and neuron shapes do not depend on the kernel and stay silent.
    configuration.cnn_layers[0].dimensions.kernel_size = 0;
    // This value is out of range too, yet no line for it is expected. That shows the layer's check
    // ending after the shape and range lines, before the thresholds.
    configuration.cnn_layers[0].threshold_high = -5;
    EXPECT_EQ(reportOf<P>(configuration), "Weights array must have dimensions [1][1][0][0]\n"
                                          "Weights kill bit array must have dimensions [1][1][0][0]\n"
                                          "Kernel size must be in [1,16]. Actual: 0\n"
                                          "Layer[0] is configured incorrectly \n");
}

TYPED_TEST(CnnValidation, LayerChecksWriteTheirLines)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    // Output size against the formula, on x only.
    CnnLayerConfig formula = shapedLayer<P>(1, 5, 1, 2, 3, 0, 2);
    // Input 5, kernel 3, padding 0 and stride 2 give (5 - 3) / 2 + 1 = 2, so 3 is wrong on x while
    // y keeps the right 2.
    formula.dimensions.output_shape.size.x = 3;
    // The neuron tensors follow the changed output size, x being the second extent. Without this
    // their shape lines would join the report and the formula line would not stand alone.
    formula.neurons_initial_value = util::tensor::Array3Int16(1, 3, 2);
    formula.neurons_value_kill_bit = util::tensor::Array3Bool(1, 3, 2);
    EXPECT_EQ(layerReport(formula, 0),
              "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be 2. Actual: 3\n");

    // 64 x 2^(6 + 4) words of weights: too many for layer 0, just enough for layer 5.
    const CnnLayerConfig wide = shapedLayer<P>(64, 3, 64, 1, 3);
    // The 6 stands for the bits that number 64 features and the 4 for the bits that number the 9
    // positions of a 3 x 3 kernel. Nine positions therefore cost as much memory as sixteen: 64 x
    // 1024 = 65536, not 64 x 64 x 9 = 36864.
    EXPECT_EQ(static_cast<std::int64_t>(P::computeWeightMemory(wide)), 65536);
    EXPECT_EQ(layerReport(wide, 0), "Weight memory requirements 65536 exceeds 16384\n");
    EXPECT_EQ(layerReport(wide, 5), "");
    // 16 x 2^(6 + 6) neuron words fill layer 0 and overflow layer 3; both lines can come together.
    const CnnLayerConfig large = shapedLayer<P>(2, 64, 16, 64, 1);
    // The kernel is 1 x 1 with stride 1 and no padding, so the output stays 64 x 64 and needs 6
    // bits on each axis: 16 x 4096 = 65536. The weights stay small, which keeps the weight limit
    // out of both reports.
    EXPECT_EQ(static_cast<std::int64_t>(P::computeNeuronMemory(large)), 65536);
    EXPECT_EQ(layerReport(large, 0), "");
    EXPECT_EQ(layerReport(large, 3), "Neuron memory requirements 65536 exceeds 32768\n");

    CnnLayerConfig thresholds;
    thresholds.threshold_high = -1;
    thresholds.threshold_low = 1;
    // Two biases against the default single output feature. This fault is set last but reported
    // first, and the threshold lines still follow it: a wrong shape does not end the layer's check
    // the way a zero kernel does. The kill bits keep their one value and add no line.
    thresholds.biases = util::tensor::Array1Int16(2);
    EXPECT_EQ(layerReport(thresholds, 1), "Biases array must have dimension [1]\n"
                                          "Threshold high must be in [0,32767]. Actual: -1\n"
                                          "Threshold low must be in [-32768,0]. Actual: 1\n");
    // The index is no layer of the chip, so there is no limit to compare with, and the call throws
    // instead of returning false. The default layer itself is valid, so the exception can come
    // from the index alone.
    EXPECT_THROW(validate(CnnLayerConfig{}, 9, std::cout), std::out_of_range);
}

TYPED_TEST(CnnValidation, LayerGeometryTensorsAndMemory)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    // One stream serves all the steps of this test. It has to be emptied with str("") before each
    // new group, or the text of the earlier failures would stay in front of the expected one.
    std::ostringstream os;
    CnnLayerConfig layer = layerOf<P>(64, 64, 3, 3, 1);
    EXPECT_EQ(static_cast<std::int64_t>(P::computeWeightMemory(layer)), 65536);
    // Passing at layer 5 must leave the stream empty, since the comparison after the next call
    // expects the line of layer 0 and nothing before it.
    EXPECT_TRUE(validate(layer, 5, os)) << os.str();
    EXPECT_FALSE(validate(layer, 0, os));
    EXPECT_EQ(os.str(), "Weight memory requirements 65536 exceeds 16384\n");

    os.str("");
    layer = layerOf<P>(1, 128, 1, 128, 128);
    layer.dimensions.output_shape.size = {64, 64}; // 128 would exceed the output limit
    // layerOf made these tensors for 128 x 128 maps. They are rebuilt for the 64 x 64 output set
    // just above, so that the memory line is the only one in the report.
    layer.neurons_initial_value = util::tensor::Array3Int16{std::int16_t{0}, 128, 64, 64};
    layer.neurons_value_kill_bit = util::tensor::Array3Bool{false, 128, 64, 64};
    layer.dimensions.stride = {2, 2};
    layer.dimensions.padding = {0, 0};
    // Output from the input: (128 - 1) / 2 + 1 = 64; 128 features << (6 + 6).
    EXPECT_EQ(static_cast<std::int64_t>(P::computeNeuronMemory(layer)), 128 << 12);
    EXPECT_FALSE(validate(layer, 7, os));
    EXPECT_EQ(os.str(), "Neuron memory requirements 524288 exceeds 16384\n");

    os.str("");
    layer = layerOf<P>(1, 1, 5, 2, 1);
    EXPECT_EQ(static_cast<std::int64_t>(P::computeNeuronMemory(layer)), 0); // the kernel is wider than the padded input
    // With the new values an input of 32 gives 32 - 3 + 2 + 1 = 32 at the default stride of 1. The
    // output of 30 on x is therefore wrong and the 32 on y is right, which separates the two axes.
    layer.dimensions.kernel_size = 3, layer.dimensions.padding = {1, 1};
    layer.dimensions.input_shape.size = {32, 32}, layer.dimensions.output_shape.size = {30, 32};
    // The axis checks are called on their own because the tensors still have the shapes of the old
    // geometry; the whole layer check would add lines about them.
    EXPECT_FALSE(chip::cnn::validateInOutDimX(layer, os));
    EXPECT_TRUE(chip::cnn::validateInOutDimY(layer, os));
    EXPECT_EQ(os.str(), "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be 32. Actual: 30\n");

    os.str("");
    layer = layerOf<P>(1, 2, 1, 1, 1);
    // There are two output features, so the biases fit and only the kill bits, with three values,
    // do not. The line names the dimension that is called for, not the one found.
    layer.biases_kill_bit = util::tensor::Array1Bool{false, 3};
    EXPECT_FALSE(chip::cnn::validateBiasesSizeMatchConfig(layer, os));
    EXPECT_EQ(os.str(), "Biases kill bit array must have dimension [2]\n");

    // The layer still carries its misfit kill bits here. An index past the last layer throws all
    // the same and is not turned into a line of the report.
    EXPECT_THROW(validate(layer, 9, os), std::out_of_range);
}

TYPED_TEST(CnnValidation, DestinationsAreCheckedEnabledOrNot)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    // The destination is not enabled, and its pooling is checked nevertheless. A value parked in
    // an unused slot therefore has to be in range as well.
    configuration.cnn_layers[2].destinations[1].pooling = 3;
    EXPECT_EQ(reportOf<P>(configuration), "Pooling must be in {1, 2, 4, 8}. Actual: 3\n"
                                          "Layer[2] Destination[1] is configured incorrectly.\n"
                                          "Layer[2] is configured incorrectly \n");
    // The reset removes the pooling fault, so the next report holds just the two new ones. 1024 is
    // the first shift beyond the range, and 9 the first number after the layers 0 to 8.
    configuration = {};
    configuration.cnn_layers[0].destinations[0].feature_shift = 1024;
    configuration.dvs_layer.destinations[0].layer = 9;
    EXPECT_EQ(reportOf<P>(configuration), "Feature shift must be in [0,1023]. Actual: 1024\n"
                                          "Layer[0] Destination[0] is configured incorrectly.\n"
                                          "Layer[0] is configured incorrectly \n"
                                          "Destination Layer must be in [0,8]. Actual: 9\n"
                                          "DVS Destination[0] is configured incorrectly.\n"
                                          "DVS Layer is configured incorrectly.\n");
}

TYPED_TEST(CnnValidation, RoutesPastTheNineLayersOrWithoutPoolingAreReportedNotFollowed)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    // The fields are layer, enable, feature shift and pooling, in this order. Target 200 must be
    // turned away before it is used as an index into the nine layers; the report expected below
    // has no feature-space line for it.
    configuration.cnn_layers[0].destinations[0] = CnnLayerDestination{200, true, 0, 0};
    configuration.dvs_layer.destinations[1] = DvsLayerDestination{true, 200};
    configuration.dvs_layer.pooling.x = 0;
    EXPECT_EQ(reportOf<P>(configuration), "Destination Layer must be in [0,8]. Actual: 200\n"
                                          "Pooling must be in {1, 2, 4, 8}. Actual: 0\n"
                                          "Layer[0] Destination[0] is configured incorrectly.\n"
                                          "Layer[0] is configured incorrectly \n"
                                          "Destination Layer must be in [0,8]. Actual: 200\n"
                                          "DVS Destination[1] is configured incorrectly.\n"
                                          "Pooling x must be in {1, 2, 4}. Actual: 0\n"
                                          "DVS Layer is configured incorrectly.\n");
    // Pooling 0 on a route that does reach a layer: counted in its features, not divided by.
    configuration = {};
    configuration.cnn_layers[0].destinations[0] = CnnLayerDestination{1, true, 0, 0};
    // Unmerged, the DVS brings features 0 and 1, and layer 0 already sends its one feature to 0,
    // hence the overlap that is looked for below.
    configuration.dvs_layer.destinations[0] = DvsLayerDestination{true, 1};
    configuration.dvs_layer.pooling.y = 0;
    // Layer 0 counts for one feature and the DVS for two, in spite of their zero poolings. With 1
    // + 2 = 3 input features the count check has nothing to say.
    configuration.cnn_layers[1].dimensions.input_shape.feature_count = 3;
    // The report also holds the range lines for the two poolings, so the test looks for single
    // pieces of it instead of comparing the whole.
    const std::string report = reportOf<P>(configuration);
    EXPECT_NE(report.find("Layer[1]\n\tOverlap between:"), std::string::npos) << report;
    // The DVS pooling on x keeps its default, so x is still compared: the full 128 against the
    // default input size of 1.
    EXPECT_NE(report.find("Layer[1] input size x: 1 different than DVS output size x: 128\n"), std::string::npos)
        << report;
    // On y the pooling is 0, so the comparison is left out and no division takes place. The same
    // goes for the route from layer 0, whose size lines would end in "pooling: 0"; the range line
    // for pooling is worded differently and does not match that text.
    EXPECT_EQ(report.find("size y"), std::string::npos) << report;
    EXPECT_EQ(report.find("pooling: 0"), std::string::npos) << report;
}

TYPED_TEST(CnnValidation, FactoryAndDebugChecksNameTheirPartsAndTimingsStopAtTheFirstBadValue)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    // The first value is one past its range. The line for it is the only one expected, and nothing
    // is said about the values after it.
    TimingControlSRAM timing{64, 0, 9};
    std::ostringstream alone;
    EXPECT_FALSE(validate(timing, alone));
    EXPECT_EQ(alone.str(), "Timing control SRAM clock pulse must be in [0,63]. Actual: 64\n");

    MirelConfiguration configuration;
    // The same timing is placed inside a layer, so the report gains the name of the part, "Leak",
    // and the number of the layer. The record alone knows neither.
    configuration.factory_config.cnn_layers[4].leak = timing;
    configuration.factory_config.neurons[15] = NeuronConfig{8, 9};
    configuration.factory_config.dvs.current_out4 = 64;
    // Unlike the SRAM timings, the two BIST values of one layer are both reported. The debug part
    // comes after the whole factory part, and it closes with a summary of its own.
    configuration.debug_config.cnn_layers_config[8].kernel_bist_read_timing = 4;
    configuration.debug_config.cnn_layers_config[8].neuron_bist_read_timing = 5;
    EXPECT_EQ(reportOf<P>(configuration), "Timing control SRAM clock pulse must be in [0,63]. Actual: 64\n"
                                          "Leak timing control is configured incorrectly\n"
                                          "Layer [4] is configured incorrectly.\n"
                                          "Neuron clock delay must be in [0,7]. Actual: 8\n"
                                          "Readout neuron [15] is configured incorrectly.\n"
                                          "Current out 4 must be in [0,63]. Actual: 64\n"
                                          "Factory configuration is configured incorrectly.\n"
                                          "Kernel BIST read timing must be in [0,3]. Actual: 4\n"
                                          "Neuron BIST read timing must be in [0,3]. Actual: 5\n"
                                          "Layer [8] is configured incorrectly.\n"
                                          "Debug configuration is configured incorrectly.\n");
}

TYPED_TEST(CnnValidation, EveryPartIsReportedInTheOrderOfTheWholeCheck)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    // The faults are set in an order that differs from that of the report, so the expected text
    // shows the order of the check and not that of the changes. The two readout values, for
    // instance, come out the other way round.
    configuration.readout.p2s_input_selection = 4;
    configuration.readout.input_address_interpretation = 5;
    configuration.debug_config.cnn_layers_config[0].leak_bist_read_timing = 9;
    configuration.factory_config.out_num_channels = 0;
    configuration.factory_config.decoder_delay = 8;
    // The origin and the cut are both out of range, but no DVS destination is enabled, so the
    // window is not compared with any layer's input size and no size line appears.
    configuration.dvs_layer.origin.y = 200;
    configuration.dvs_layer.cut.x = 128;
    configuration.cnn_layers[1].threshold_high = -1;
    // One feature with shift 4 reaches layer 1. Its count of 1 fits the default input, so the only
    // feature-space line is the one about the start. It opens the report, ahead of the checks of
    // the layers' own values.
    configuration.cnn_layers[0].destinations[0] = CnnLayerDestination{1, true, 4, 1};
    EXPECT_EQ(reportOf<P>(configuration), "Layer[1]\n\tInput range does not start from 0. Bottom: 4\n"
                                          "Threshold high must be in [0,32767]. Actual: -1\n"
                                          "Layer[1] is configured incorrectly \n"
                                          "Origin y must be in [0,127]. Actual: 200\n"
                                          "Cut x must be in [0,127]. Actual: 128\n"
                                          "DVS Layer is configured incorrectly.\n"
                                          "Sync decoder delay must be in [0,7]. Actual: 8\n"
                                          "Number of parallel output channels must be in [1,3]. Actual: 0\n"
                                          "Factory configuration is configured incorrectly.\n"
                                          "Leak BIST read timing must be in [0,3]. Actual: 9\n"
                                          "Layer [0] is configured incorrectly.\n"
                                          "Debug configuration is configured incorrectly.\n"
                                          "Input address interpretation must be in [0,3]. Actual: 5\n"
                                          "P2S input mode must be in [0,3]. Actual: 4\n"
                                          "Readout layer is configured incorrectly.\n");
}

TYPED_TEST(CnnValidation, ATensorWhoseValuesDoNotFitItsDimensionsIsReported)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    // The dimensions still say 1 x 1 x 1 x 1, so the shape matches what the layer calls for; the
    // fault is that the storage behind it is empty. It needs a check of its own, since comparing
    // dimensions cannot find it.
    configuration.cnn_layers[3].weights.values.clear();
    // The offsets are the steps between neighbours along each axis. For a row-major tensor they
    // follow from the dimensions: with all extents 1 each step is 1, while a 2 x 3 x 4 tensor
    // would have 12, 4 and 1.
    configuration.cnn_layers[3].neurons_value_kill_bit.offsets = {3, 2, 1};
    EXPECT_EQ(reportOf<P>(configuration),
              "Weights array is inconsistent: Array dimensions (1, 1, 1, 1) need 1 values, found 0.\n"
              "Neuron values kill bit is inconsistent: Array offsets (3, 2, 1) are not the row-major strides "
              "(1, 1, 1) of its dimensions (1, 1, 1).\n"
              "Layer[3] is configured incorrectly \n");
}

// ---- feature spaces -----------------------------------------------------------------------

TYPED_TEST(CnnFeatureSpace, OverlapsGapsAndBandsInTheOrderOfTheirSources)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    // Layer 0 now covers features 0 to 15 of layer 1, and the DVS, starting at 0, covers 0 and 1
    // of them.
    configuration.cnn_layers[0].dimensions.output_shape.feature_count = 16;
    configuration.cnn_layers[0].destinations[0] = CnnLayerDestination{1, true, 0, 1};
    configuration.dvs_layer.destinations[0] = DvsLayerDestination{true, 1};
    const auto ranges = generateLayerInputRanges(configuration);
    // There is one list for each CNN layer as a target. The sizes are asserted, not just expected,
    // because the lines below index into the lists.
    ASSERT_EQ(ranges.size(), 9u);
    ASSERT_EQ(ranges[1].size(), 2u);
    EXPECT_EQ(ranges[1][0].sourceLayer, 0u); // equal bottoms keep the order of the sources
    // The DVS has no place among the nine layers and appears as source 9, the number after the
    // last of them.
    EXPECT_EQ(ranges[1][1].sourceLayer, 9u);
    EXPECT_EQ(checkReport(contiguousFeatureSpace, configuration, false),
              "Layer[1]\n\tOverlap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 15 with\n"
              "\t\tDVS destination[0] bottom: 0 top: 1\n");
    // The features are added up over the bands, 16 + 2 = 18, and those that overlap count twice.
    // The sum is not the width of the space that is covered, which would be 16.
    EXPECT_EQ(checkReport(featureCount, configuration, false),
              "Layer[1]\n\tInput space feature count does not match target input feature count. 18 versus 1\n");

    // Two bands 0 to 3 and 6 to 9: one gap, no overlap.
    configuration = {};
    // Source 0 gets shift 0 and source 1 gets shift 6, each with 4 features. The cast is needed
    // because the product is an int, which may not be narrowed inside the braces.
    for (std::uint8_t source : {0, 1}) {
        configuration.cnn_layers[source].dimensions.output_shape.feature_count = 4;
        configuration.cnn_layers[source].destinations[1] =
            CnnLayerDestination{3, true, static_cast<std::uint16_t>(source * 6), 1};
    }
    // Ten inputs reach exactly to the top of the second band, at 9, and the count still fails: the
    // gap at 4 and 5 is not filled, so 4 + 4 = 8 features arrive.
    configuration.cnn_layers[3].dimensions.input_shape.feature_count = 10;
    EXPECT_EQ(checkReport(contiguousFeatureSpace, configuration, false),
              "Layer[3]\n\tGap between:\n\t\tLayer[0] destination[1] bottom: 0 top: 3 with\n"
              "\t\tLayer[1] destination[1] bottom: 6 top: 9\n");
    EXPECT_EQ(checkReport(featureCount, configuration, false),
              "Layer[3]\n\tInput space feature count does not match target input feature count. 8 versus 10\n");
}

TYPED_TEST(CnnFeatureSpace, OverlapGapAndCountBlocksVerbatim)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration c;
    c.cnn_layers[0].dimensions.output_shape.feature_count = 4;
    c.cnn_layers[2].dimensions.output_shape.feature_count = 4;
    route(c, 0, 0, 1, 0);
    // Four features from 2 on cover 2 to 5 and meet the first band, 0 to 3, at 2 and 3.
    route(c, 2, 0, 1, 2);
    std::ostringstream os;
    EXPECT_EQ(generateLayerInputRanges(c)[1].size(), 2u);
    EXPECT_FALSE(validateContiguousFeatureSpace(c, os));
    EXPECT_EQ(os.str(), "Layer[1]\n\tOverlap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 3 with\n"
                        "\t\tLayer[2] destination[0] bottom: 2 top: 5\n");

    os.str("");
    // Moving the second band to 6 turns the overlap into a gap. Both checks then write to the same
    // stream, so the text also shows that each one heads its own block with the layer.
    c.cnn_layers[2].destinations[0].feature_shift = 6;
    c.cnn_layers[1].dimensions.input_shape.feature_count = 10;
    EXPECT_FALSE(validateContiguousFeatureSpace(c, os));
    EXPECT_FALSE(validateFeatureCount(c, os));
    EXPECT_EQ(os.str(), "Layer[1]\n\tGap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 3 with\n"
                        "\t\tLayer[2] destination[0] bottom: 6 top: 9\n"
                        "Layer[1]\n\tInput space feature count does not match target input feature count. "
                        "8 versus 10\n");

    os.str("");
    MirelConfiguration high;
    high.cnn_layers[0].dimensions.output_shape.feature_count = 8;
    high.cnn_layers[1].dimensions.input_shape.feature_count = 8;
    // The shift of 1020 is itself within [0,1023]; it is the eighth feature, at 1020 + 7 = 1027,
    // that leaves the space. The count of 8 matches the target, so no count line is mixed in.
    route(high, 0, 1, 1, 1020);
    EXPECT_TRUE(validateContiguousFeatureSpace(high, os));
    EXPECT_FALSE(validateFeatureCount(high, os));
    EXPECT_EQ(os.str(), "Layer[1]\n\tInput range does not start from 0. Bottom: 1020\n"
                        "Layer[1] input feature space top is out of bounds; top:1027 Max: 1023\n");
}

TYPED_TEST(CnnFeatureSpace, BandsMustStartAtZeroAndStayBelow1024)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    configuration.cnn_layers[0].destinations[0] = CnnLayerDestination{2, true, 4, 1};
    // One band is not examined for contiguity.
    EXPECT_EQ(checkReport(contiguousFeatureSpace, configuration, true), "");
    // The count check does look at a single band: it has the right number of features, one, but it
    // begins at 4.
    EXPECT_EQ(checkReport(featureCount, configuration, false),
              "Layer[2]\n\tInput range does not start from 0. Bottom: 4\n");

    // Two features from 1023 on end at 1024, the first number outside. The input count of layer 2
    // is raised along with them, so the start and the top are the two faults left.
    configuration.cnn_layers[0].dimensions.output_shape.feature_count = 2;
    configuration.cnn_layers[0].destinations[0].feature_shift = 1023;
    configuration.cnn_layers[2].dimensions.input_shape.feature_count = 2;
    EXPECT_EQ(checkReport(featureCount, configuration, false),
              "Layer[2]\n\tInput range does not start from 0. Bottom: 1023\n"
              "Layer[2] input feature space top is out of bounds; top:1024 Max: 1023\n");
}

TYPED_TEST(CnnFeatureSpace, TheDvsLayerOccupiesOneMergedFeatureOrTwo)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    // Builds a default configuration whose DVS feeds layer 6 through its second slot, and returns
    // the ranges of that layer. The list is copied out of the temporary result, so it stays valid
    // after the call.
    const auto dvsRanges = [](bool merge, bool on, bool off) {
        MirelConfiguration configuration;
        configuration.dvs_layer.merge = merge;
        configuration.dvs_layer.on_channel = on;
        configuration.dvs_layer.off_channel = off;
        configuration.dvs_layer.destinations[1] = DvsLayerDestination{true, 6};
        return generateLayerInputRanges(configuration)[6];
    };
    EXPECT_TRUE(dvsRanges(true, false, false).empty());
    // One channel is enough when merged, and the layer then occupies feature 0 alone, so the top
    // equals the bottom.
    const auto merged = dvsRanges(true, true, false);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].top, 0);
    // Unmerged, the channel switches play no part: with both off the layer still occupies features
    // 0 and 1.
    const auto split = dvsRanges(false, false, false);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].destinationIndex, 1u);
    EXPECT_EQ(split[0].top, 1);
    // The source numbers stored in the ranges go through this function to become report text, so 9
    // has to give the name of the DVS and not "Layer[9]".
    EXPECT_EQ(layerToString(9), "DVS");
    EXPECT_EQ(layerToString(0), "Layer[0]");
    EXPECT_EQ(layerToString(3), "Layer[3]");
}

TYPED_TEST(CnnFeatureSpace, RoutedMapsMustArriveWithTheTargetsInputSize)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration configuration;
    configuration.cnn_layers[0].dimensions.output_shape.size = {32, 32};
    configuration.cnn_layers[0].destinations[0] = CnnLayerDestination{1, true, 0, 2};
    configuration.cnn_layers[1].dimensions.input_shape.size = {16, 16};
    EXPECT_EQ(checkReport(inputFeatureSpaceSize, configuration, true), "");
    // 32 / 4 = 8 no longer meets the 16 that layer 1 takes. The lines give the size before pooling
    // together with the pooling, not the quotient, and the two axes are reported separately.
    configuration.cnn_layers[0].destinations[0].pooling = 4;
    EXPECT_EQ(checkReport(inputFeatureSpaceSize, configuration, false),
              "Layer[1] input size x: 16 different than Layer[0] output size x: 32 pooling: 4\n"
              "Layer[1] input size y: 16 different than Layer[0] output size y: 32 pooling: 4\n");

    configuration = {};
    configuration.dvs_layer.destinations[0] = DvsLayerDestination{true, 0};
    // The default window is 128 wide and high, so pooling by 2 delivers the 64 x 64 that layer 0
    // is given next.
    configuration.dvs_layer.pooling = {2, 2};
    configuration.cnn_layers[0].dimensions.input_shape.size = {64, 64};
    EXPECT_EQ(checkReport(inputFeatureSpaceSize, configuration, true), "");
    // A cut below its origin wraps and matches no layer.
    configuration.dvs_layer.origin.y = 10;
    configuration.dvs_layer.cut.y = 5;
    // The height is cut - origin + 1 = 5 - 10 + 1 = -4, which in 32 unsigned bits is 4294967292.
    // Pooling 1 leaves that number undivided in the report, and x still arrives as 64 and stays
    // silent.
    configuration.dvs_layer.pooling.y = 1;
    EXPECT_EQ(checkReport(inputFeatureSpaceSize, configuration, false),
              "Layer[0] input size y: 64 different than DVS output size y: 4294967292\n");
}

TYPED_TEST(CnnFeatureSpace, SizesAfterPoolingAndTheDvsWindow)
{
    using P = TypeParam;
    CNN_CONFIGURATION_NAMES(P);
    MirelConfiguration c;
    c.cnn_layers[0].dimensions.output_shape.size = {8, 8};
    // Pooling halves the 8 x 8 map to 4 x 4, so x fits and y does not. A fault on one axis must
    // not bring out a line for the other.
    c.cnn_layers[1].dimensions.input_shape.size = {4, 5};
    route(c, 0, 0, 1, 0);
    c.cnn_layers[0].destinations[0].pooling = 2;
    c.dvs_layer.destinations[1] = DvsLayerDestination{true, 2};
    c.dvs_layer.pooling = {2, 2};
    c.cnn_layers[2].dimensions.input_shape.size = {63, 64};
    c.cnn_layers[2].dimensions.input_shape.feature_count = 2;
    std::ostringstream os;
    EXPECT_FALSE(validateInputFeatureSpaceSize(c, os));
    // The two kinds of source are worded differently: a CNN layer is shown with its size before
    // pooling and the pooling beside it, the DVS with the size already pooled, 128 / 2 = 64.
    EXPECT_EQ(os.str(), "Layer[1] input size y: 5 different than Layer[0] output size y: 8 pooling: 2\n"
                        "Layer[2] input size x: 63 different than DVS output size x: 64\n");
    EXPECT_TRUE(validateFeatureCount(c, os)); // the DVS gives two features unmerged

    // A crop window whose cut lies below its origin wraps to a size no layer has.
    os.str("");
    c.cnn_layers[2].dimensions.input_shape.size = {64, 64};
    c.dvs_layer.origin.x = 10, c.dvs_layer.cut.x = 5;
    EXPECT_FALSE(validateInputFeatureSpaceSize(c, os));
    // The wrapped width is 4294967292, and here it is halved by the pooling to 2147483646. The
    // text is searched, not compared, because the line about layer 1 is still in the report.
    EXPECT_NE(os.str().find("different than DVS output size x: 2147483646\n"), std::string::npos) << os.str();

    // Merged with both channels off, the DVS feeds nothing.
    c.dvs_layer.merge = true, c.dvs_layer.on_channel = c.dvs_layer.off_channel = false;
    EXPECT_TRUE(generateLayerInputRanges(c)[2].empty());
    // The DVS is still merged, so switching one channel on brings back a single feature, with top
    // 0. Reading it with at(0) makes an empty list throw and fail the test.
    c.dvs_layer.on_channel = true;
    EXPECT_EQ(generateLayerInputRanges(c)[2].at(0).top, 0);
}
