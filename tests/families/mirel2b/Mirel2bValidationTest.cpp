// Validation of mirel2b configurations: every report form once, the feature-space blocks
// verbatim, and destinations outside the tables reported without being followed.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mirel2b/Validation.hpp"

using namespace mirel2b::configuration;
using util::tensor::Extents;

namespace {

struct Refusal {
    const char* what;
    void (*change)(MirelConfiguration&);
    std::string report; // the whole report of validateConfiguration
};

// A layer of a sound geometry whose tensors fit it.
CnnLayerConfig layerOf(std::uint16_t in, std::uint16_t out, std::uint8_t kernel, std::uint8_t inSize,
                       std::uint8_t outSize)
{
    CnnLayerConfig layer;
    layer.dimensions.kernel_size = kernel;
    layer.dimensions.input_shape = IOShape{in, {inSize, inSize}};
    layer.dimensions.output_shape = IOShape{out, {outSize, outSize}};
    layer.weights = util::tensor::Array4Int8{std::int8_t{0}, out, in, kernel, kernel};
    layer.weights_kill_bit = util::tensor::Array4Bool{false, out, in, kernel, kernel};
    layer.biases = util::tensor::Array1Int16{std::int16_t{0}, out};
    layer.biases_kill_bit = util::tensor::Array1Bool{false, out};
    layer.neurons_initial_value = util::tensor::Array3Int16{std::int16_t{0}, out, outSize, outSize};
    layer.neurons_value_kill_bit = util::tensor::Array3Bool{false, out, outSize, outSize};
    return layer;
}

void route(MirelConfiguration& c, std::size_t source, std::size_t d, std::uint8_t target, std::uint16_t shift)
{
    auto& destination = c.cnn_layers[source].destinations[d];
    destination.enable = true;
    destination.layer = target;
    destination.feature_shift = shift;
}

} // namespace

TEST(Mirel2bValidation, EachReportFormWithItsSummaries)
{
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
             route(c, 0, 0, 200, 0);
             c.cnn_layers[0].destinations[0].pooling = 0;
         },
         "Destination Layer must be in [0,8]. Actual: 200\nPooling must be in {1, 2, 4, 8}. Actual: 0\n"
         "Layer[0] Destination[0] is configured incorrectly.\nLayer[0] is configured incorrectly \n"},
        {"an enabled destination with pooling 0",
         [](MirelConfiguration& c) {
             route(c, 0, 0, 1, 0);
             c.cnn_layers[0].destinations[0].pooling = 0;
         },
         "Pooling must be in {1, 2, 4, 8}. Actual: 0\nLayer[0] Destination[0] is configured incorrectly.\n"
         "Layer[0] is configured incorrectly \n"},
        {"an enabled DVS destination past layer 8 with pooling 0",
         [](MirelConfiguration& c) {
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
             c.factory_config.out_num_channels = 0;
             c.factory_config.dvs.current_out3 = 64;
         },
         "Number of parallel output channels must be in [1,3]. Actual: 0\n"
         "Current out 3 must be in [0,63]. Actual: 64\nFactory configuration is configured incorrectly.\n"},
        {"the factory DVS-filter part, every fault",
         [](MirelConfiguration& c) { c.factory_config.dvs_filter = {64, 4, 64, true}; },
         "clk pulse timing must be in [0,63]. Actual: 64\nread data ready timing must be in [0,3]. Actual: 4\n"
         "clk setup timing must be in [0,63]. Actual: 64\nFactory configuration is configured incorrectly.\n"},
        {"DVS cut x 128", [](MirelConfiguration& c) { c.dvs_layer.cut.x = 128; },
         "Cut x must be in [0,127]. Actual: 128\nDVS Layer is configured incorrectly.\n"},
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
        {"readout modes",
         [](MirelConfiguration& c) { c.readout.input_address_interpretation = 4, c.readout.p2s_input_selection = 9; },
         "Input address interpretation must be in [0,3]. Actual: 4\nP2S input mode must be in [0,3]. Actual: 9\n"
         "Readout layer is configured incorrectly.\n"},
    };
    for (const Refusal& c : cases) {
        MirelConfiguration configuration;
        c.change(configuration);
        const auto [valid, report] = mirel2b::validateConfiguration(configuration);
        EXPECT_EQ(valid, c.report.empty()) << c.what;
        EXPECT_EQ(report, c.report) << c.what;
    }
}

TEST(Mirel2bValidation, OriginXOf200IsTwoLines)
{
    MirelConfiguration configuration;
    configuration.dvs_layer.origin.x = 200;
    const auto [valid, report] = mirel2b::validateConfiguration(configuration);
    EXPECT_FALSE(valid);
    EXPECT_EQ(report, "Origin x must be in [0,127]. Actual: 200\nDVS Layer is configured incorrectly.\n");
}

TEST(Mirel2bValidation, LayerGeometryTensorsAndMemory)
{
    std::ostringstream os;
    CnnLayerConfig layer = layerOf(64, 64, 3, 3, 1);
    EXPECT_EQ(computeWeightMemory(layer), 65536);
    EXPECT_TRUE(validate(layer, 5, os)) << os.str();
    EXPECT_FALSE(validate(layer, 0, os));
    EXPECT_EQ(os.str(), "Weight memory requirements 65536 exceeds 16384\n");

    os.str("");
    layer = layerOf(1, 128, 1, 128, 128);
    layer.dimensions.output_shape.size = {64, 64}; // 128 would exceed the output limit
    layer.neurons_initial_value = util::tensor::Array3Int16{std::int16_t{0}, 128, 64, 64};
    layer.neurons_value_kill_bit = util::tensor::Array3Bool{false, 128, 64, 64};
    layer.dimensions.stride = {2, 2};
    layer.dimensions.padding = {0, 0};
    // Output from the input: (128 - 1) / 2 + 1 = 64; 128 features << (6 + 6).
    EXPECT_EQ(computeNeuronMemory(layer), 128 << 12);
    EXPECT_FALSE(validate(layer, 7, os));
    EXPECT_EQ(os.str(), "Neuron memory requirements 524288 exceeds 16384\n");

    os.str("");
    layer = layerOf(1, 1, 5, 2, 1);
    EXPECT_EQ(computeNeuronMemory(layer), 0); // the kernel is wider than the padded input
    layer.dimensions.kernel_size = 3, layer.dimensions.padding = {1, 1};
    layer.dimensions.input_shape.size = {32, 32}, layer.dimensions.output_shape.size = {30, 32};
    EXPECT_FALSE(validateInOutDimX(layer, os));
    EXPECT_TRUE(validateInOutDimY(layer, os));
    EXPECT_EQ(os.str(), "On x floor((feature_size-filter_size+2*zero_padding)/stride+1) must be 32. Actual: 30\n");

    os.str("");
    layer = layerOf(1, 2, 1, 1, 1);
    layer.biases_kill_bit = util::tensor::Array1Bool{false, 3};
    EXPECT_FALSE(validateBiasesSizeMatchConfig(layer, os));
    EXPECT_EQ(os.str(), "Biases kill bit array must have dimension [2]\n");

    EXPECT_THROW(validate(layer, 9, os), std::out_of_range);
}

TEST(Mirel2bFeatureSpace, OverlapGapAndCountBlocksVerbatim)
{
    MirelConfiguration c;
    c.cnn_layers[0].dimensions.output_shape.feature_count = 4;
    c.cnn_layers[2].dimensions.output_shape.feature_count = 4;
    route(c, 0, 0, 1, 0);
    route(c, 2, 0, 1, 2);
    std::ostringstream os;
    EXPECT_EQ(generateLayerInputRanges(c)[1].size(), 2u);
    EXPECT_FALSE(validateContiguousFeatureSpace(c, os));
    EXPECT_EQ(os.str(), "Layer[1]\n\tOverlap between:\n\t\tLayer[0] destination[0] bottom: 0 top: 3 with\n"
                        "\t\tLayer[2] destination[0] bottom: 2 top: 5\n");

    os.str("");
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
    route(high, 0, 1, 1, 1020);
    EXPECT_TRUE(validateContiguousFeatureSpace(high, os));
    EXPECT_FALSE(validateFeatureCount(high, os));
    EXPECT_EQ(os.str(), "Layer[1]\n\tInput range does not start from 0. Bottom: 1020\n"
                        "Layer[1] input feature space top is out of bounds; top:1027 Max: 1023\n");
}

TEST(Mirel2bFeatureSpace, SizesAfterPoolingAndTheDvsWindow)
{
    MirelConfiguration c;
    c.cnn_layers[0].dimensions.output_shape.size = {8, 8};
    c.cnn_layers[1].dimensions.input_shape.size = {4, 5};
    route(c, 0, 0, 1, 0);
    c.cnn_layers[0].destinations[0].pooling = 2;
    c.dvs_layer.destinations[1] = DvsLayerDestination{true, 2};
    c.dvs_layer.pooling = {2, 2};
    c.cnn_layers[2].dimensions.input_shape.size = {63, 64};
    c.cnn_layers[2].dimensions.input_shape.feature_count = 2;
    std::ostringstream os;
    EXPECT_FALSE(validateInputFeatureSpaceSize(c, os));
    EXPECT_EQ(os.str(), "Layer[1] input size y: 5 different than Layer[0] output size y: 8 pooling: 2\n"
                        "Layer[2] input size x: 63 different than DVS output size x: 64\n");
    EXPECT_TRUE(validateFeatureCount(c, os)); // the DVS gives two features unmerged

    // A crop window whose cut lies below its origin wraps to a size no layer has.
    os.str("");
    c.cnn_layers[2].dimensions.input_shape.size = {64, 64};
    c.dvs_layer.origin.x = 10, c.dvs_layer.cut.x = 5;
    EXPECT_FALSE(validateInputFeatureSpaceSize(c, os));
    EXPECT_NE(os.str().find("different than DVS output size x: 2147483646\n"), std::string::npos) << os.str();

    // Merged with both channels off, the DVS feeds nothing.
    c.dvs_layer.merge = true, c.dvs_layer.on_channel = c.dvs_layer.off_channel = false;
    EXPECT_TRUE(generateLayerInputRanges(c)[2].empty());
    c.dvs_layer.on_channel = true;
    EXPECT_EQ(generateLayerInputRanges(c)[2].at(0).top, 0);
    EXPECT_EQ(layerToString(9), "DVS");
    EXPECT_EQ(layerToString(3), "Layer[3]");
}
