// The mirel configuration records: defaults, equality, the geometry getters, the memory
// helpers and the reflected member tables that the stored forms rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "kestrum/wire/JsonState.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel/Configuration.hpp"

using namespace mirel::configuration;

// Reads one default-constructed configuration. The per-layer checks run in loops, so a default
// that differs in a single layer fails too.
TEST(MirelConfiguration, Defaults)
{
    const MirelConfiguration c;
    for (const CNNLayerConfig& layer : c.cnn_layers) {
        EXPECT_TRUE(layer.return_to_zero);
        EXPECT_FALSE(layer.leak_enable || layer.monitor_enable);
        EXPECT_EQ(layer.threshold_high, 0);
        EXPECT_EQ(layer.threshold_low, 0);
        // A default destination is disabled, yet its pooling is 1 rather than 0.
        for (const auto& d : layer.destinations) {
            EXPECT_FALSE(d.enable);
            EXPECT_EQ(d.pooling, 1);
            EXPECT_EQ(d.layer, 0);
        }
        const auto& dim = layer.dimensions;
        EXPECT_EQ(dim.padding, (util::Vec2<std::uint8_t>{0, 0}));
        EXPECT_EQ(dim.stride, (util::Vec2<std::uint8_t>{1, 1}));
        EXPECT_EQ(dim.kernel_size, 1);
        EXPECT_EQ(dim.input_shape.feature_count, 1);
        EXPECT_EQ(dim.output_shape.size, (util::Vec2<std::uint8_t>{1, 1}));
        // All four extents are 1, so the strides held in offsets are 1 as well and the tensor
        // stores a single value. Later tests rely on this when they write values[0] of a default
        // tensor.
        EXPECT_EQ(layer.weights.dimensions, (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
        EXPECT_EQ(layer.weights.offsets, (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
        EXPECT_EQ(layer.weights.values.size(), 1u);
        EXPECT_EQ(layer.neurons_value_kill_bit.values.size(), 1u);
    }
    const auto& dvs = c.dvs_layer;
    EXPECT_TRUE(dvs.on_channel && dvs.off_channel && dvs.pass_sensor_events);
    EXPECT_FALSE(dvs.merge || dvs.mirror_diagonal || dvs.monitor_enable || dvs.monitor_sensor_enable);
    EXPECT_EQ(dvs.sensor_timing, 64);
    EXPECT_EQ(dvs.cut, (util::Vec2<std::uint8_t>{127, 127}));
    EXPECT_EQ(dvs.pooling, (util::Vec2<std::uint8_t>{1, 1}));
    EXPECT_TRUE(c.readout.low_pass_filter_32_not_16);
    EXPECT_FALSE(c.readout.low_pass_filter_disable);
    // The three settings must share one type, as the braced list of pointers is deduced from them.
    for (const auto& layer : c.factory_settings.cnn_layers_settings)
        for (const auto* t : {&layer.kernel, &layer.leak, &layer.neuron}) {
            EXPECT_EQ(t->clock_pulse, 16);
            EXPECT_EQ(t->clock_setup, 16);
            EXPECT_EQ(t->macro_read, 1);
        }
    for (const auto& n : c.factory_settings.readout) {
        EXPECT_EQ(n.clock_delay, 4);
        EXPECT_EQ(n.reset_delay, 7);
    }
    EXPECT_EQ(c.factory_settings.io_drive_strength, 4);
    EXPECT_TRUE(c.factory_settings.monitor_input_enable);
    for (const auto& layer : c.debug_config.cnn_layers_config)
        for (const auto* b : {&layer.kernel, &layer.leak, &layer.neuron}) {
            EXPECT_EQ(b->read_timing, 1);
            EXPECT_FALSE(b->enable);
        }
    EXPECT_EQ(c.debug_config.router3, ProbePointRouter3::C6ToC6);
}

// First changes just members that equality ignores and expects equality to hold, then changes one
// compared member at a time and expects it to fail.
TEST(MirelConfiguration, EqualityLeavesOutMonitorsKillBitsOffsetsAndSettings)
{
    MirelConfiguration a, b;
    // These changes pile up on b and are compared once, so a failure at the check says that some
    // member counts, not which one.
    b.readout.threshold = 9;
    b.factory_settings.io_drive_strength = 1;
    b.debug_config.router0 = ProbePointRouter0::C1ToC0;
    b.cnn_layers[3].monitor_enable = true;
    b.cnn_layers[3].weights_kill_bit.values[0] = true;
    b.cnn_layers[4].biases_kill_bit.values[0] = true;
    b.dvs_layer.pass_sensor_events = false;
    b.dvs_layer.monitor_sensor_enable = true;
    EXPECT_TRUE(a == b);

    struct Change {
        const char* name;
        void (*apply)(MirelConfiguration&);
    };
    // Lambdas without captures convert to the plain function pointer. Two entries touch just the y
    // half of a pair, which a comparison that looked at x alone would miss.
    const Change changes[] = {
        {"weight value", [](MirelConfiguration& c) { c.cnn_layers[8].weights.values[0] = 1; }},
        {"bias shape", [](MirelConfiguration& c) { c.cnn_layers[0].biases = util::tensor::Array1Int16(2); }},
        {"destination pooling", [](MirelConfiguration& c) { c.cnn_layers[1].destinations[1].pooling = 2; }},
        {"kernel", [](MirelConfiguration& c) { c.cnn_layers[2].dimensions.kernel_size = 3; }},
        {"input size y", [](MirelConfiguration& c) { c.cnn_layers[2].dimensions.input_shape.size.y = 3; }},
        {"dvs off channel", [](MirelConfiguration& c) { c.dvs_layer.off_channel = false; }},
        {"dvs destination", [](MirelConfiguration& c) { c.dvs_layer.destinations[1].layer = 4; }},
        {"dvs current p7", [](MirelConfiguration& c) { c.dvs_layer.current_control_p7 = 2; }},
        {"dvs mirror", [](MirelConfiguration& c) { c.dvs_layer.mirror.y = true; }},
    };
    for (const Change& change : changes) {
        // A fresh configuration for each entry keeps earlier changes from hiding a member that
        // equality misses.
        MirelConfiguration c;
        change.apply(c);
        EXPECT_FALSE(a == c) << change.name;
        EXPECT_TRUE(a != c) << change.name;
    }

    // Offsets are not compared: the same values under other strides are the same tensor.
    CNNLayerConfig x, y;
    y.biases.offsets[0] = 7;
    EXPECT_TRUE(x == y);
}

TEST(MirelConfiguration, GeometryGettersAndMemoryHelpers)
{
    CNNLayerDimensions d;
    EXPECT_EQ(d.getWeightsArrayDimensions(), (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
    // The extents differ from one another so that a swapped axis shows: weights are output
    // features, input features, then the kernel twice. Neuron states take the output size, not the
    // 64 by 32 input.
    d.input_shape = {3, {64, 32}};
    d.output_shape = {5, {7, 9}};
    d.kernel_size = 4;
    EXPECT_EQ(d.getWeightsArrayDimensions(), (std::array<std::uint64_t, 4>{5, 3, 4, 4}));
    EXPECT_EQ(d.getBiasesArrayDimensions(), (std::array<std::uint64_t, 1>{5}));
    EXPECT_EQ(d.getNeuronStatesArrayDimensions(), (std::array<std::uint64_t, 3>{5, 7, 9}));

    // Layer indices run from 0 to 8; 9 is the first one refused.
    EXPECT_EQ(mirel::getMaximumWeightMemory(8), 16384u);
    EXPECT_EQ(mirel::getMaximumWeightMemory(5), 65536u);
    EXPECT_EQ(mirel::getMaximumNeuronMemory(0), 65536u);
    EXPECT_THROW(mirel::getMaximumNeuronMemory(9), std::out_of_range);
    EXPECT_THROW(mirel::getMaximumWeightMemory(255), std::out_of_range);

    // Arguments are input, kernel, padding and stride; the result is (input - kernel + 2 *
    // padding) / stride + 1, with the division truncated. Here (5 - 3) / 2 + 1 = 2, and for 64, 3,
    // 1, 2 it is 63 / 2 + 1 = 32.
    EXPECT_EQ(mirel::getOutputSize(5, 3, 0, 2), 2);
    EXPECT_EQ(mirel::getOutputSize(1, 1, 0, 1), 1);
    EXPECT_EQ(mirel::getOutputSize(64, 3, 1, 2), 32);
    // A kernel larger than the padded input gives 1 - 5 + 1 = -3, which comes back wrapped to
    // 65533 instead of throwing. Callers must not take it for a real extent.
    EXPECT_EQ(mirel::getOutputSize(1, 5, 0, 1), static_cast<std::uint16_t>(-3));
    EXPECT_THROW(mirel::getOutputSize(5, 3, 0, 0), std::invalid_argument);

    CNNLayerConfig layer;
    EXPECT_EQ(computeWeightMemory(layer), 1u);
    EXPECT_EQ(computeNeuronMemory(layer), 1u);
    layer.dimensions.input_shape = {2, {64, 64}};
    layer.dimensions.output_shape.feature_count = 16;
    layer.dimensions.kernel_size = 3;
    // The shift adds two rounded-up base-2 logarithms: 16 output features need 4 bits, and the 3 *
    // 3 = 9 kernel positions also need 4.
    EXPECT_EQ(computeWeightMemory(layer), 512u); // 2 << (4 + 4)
    layer.dimensions.padding = {1, 1};
    // The extents are worked out from input, kernel, padding and stride: (64 - 3 + 2) / 1 + 1 =
    // 64, so 6 bits each. The stored output size is still 1 by 1 and plays no part.
    EXPECT_EQ(computeNeuronMemory(layer), 65536u); // 16 << (6 + 6)
    layer.dimensions.output_shape.feature_count = 3;
    layer.dimensions.kernel_size = 5;
    // Neither count is a power of two: 3 features round up to 2 bits and 25 kernel positions to 5,
    // giving 2 << 7 = 256.
    EXPECT_EQ(computeWeightMemory(layer), 2u << (2 + 5));

    // Counts and extents below 1 need nothing; no shift past the word.
    CNNLayerConfig empty;
    empty.dimensions.input_shape.feature_count = 0;
    EXPECT_EQ(computeWeightMemory(empty), 0u);
    empty.dimensions.input_shape = {1, {1, 1}};
    empty.dimensions.kernel_size = 5;
    // This geometry has an extent of -3, the one getOutputSize returns wrapped; it must count as
    // no neurons, not as 65533.
    EXPECT_EQ(computeNeuronMemory(empty), 0u);
    empty.dimensions.kernel_size = 0;
    EXPECT_EQ(computeWeightMemory(empty), 0u);
    CNNLayerConfig big;
    big.dimensions.input_shape = {65535, {255, 255}};
    big.dimensions.output_shape.feature_count = 65535;
    big.dimensions.kernel_size = 255;
    // 65535 features and 255 * 255 = 65025 kernel positions take 16 bits each, so the shift is 32
    // and the result needs 64-bit arithmetic.
    EXPECT_EQ(computeWeightMemory(big), std::uint64_t{65535} << (16 + 16));
    // A 255 kernel on a 255 input leaves one position per axis, hence a shift of 0.
    EXPECT_EQ(computeNeuronMemory(big), std::uint64_t{65535} << 0);
    // One zero stride is enough to throw, even with the other axis valid.
    big.dimensions.stride = {0, 1};
    EXPECT_THROW(computeNeuronMemory(big), std::invalid_argument);
}

TEST(MirelConfiguration, DvsLayerTableNamesOffChannelTwice)
{
    using Table = kestrum::MetaHolder<DVSLayerConfig>;
    // The 19 entries include the repeated one, so there are 18 distinct names. The checks below
    // pin positions, so inserting or reordering a member fails here.
    EXPECT_EQ(kestrum::getNumMembers<DVSLayerConfig>(), 19u);
    EXPECT_EQ(kestrum::getNumRepeatedMembers<DVSLayerConfig>(), 1u);
    EXPECT_STREQ(std::get<3>(Table::members).name, "off_channel");
    EXPECT_STREQ(std::get<4>(Table::members).name, "off_channel");
    EXPECT_STREQ(std::get<5>(Table::members).name, "mirror_diagonal");
    EXPECT_STREQ(std::get<18>(Table::members).name, "mirror");
    EXPECT_EQ(kestrum::registeredName<MirelConfiguration>(), "mirel::configuration::MirelConfiguration");
    EXPECT_EQ(kestrum::registeredName<ProbePointRouter2>(), "mirel::configuration::ProbePointRouter2");

    DVSLayerConfig dvs;
    // The default is true, so false after loading must have come from the text.
    dvs.off_channel = false;
    const std::string text = kestrum::saveStateToJSON(dvs);
    const auto first = text.find("\"off_channel\"");
    ASSERT_NE(first, std::string::npos) << text;
    // Searching from one past the first match finds the second key: saving writes both entries,
    // and loading has to accept the repeated key.
    EXPECT_NE(text.find("\"off_channel\"", first + 1), std::string::npos) << text;
    DVSLayerConfig back;
    kestrum::loadStateFromJSON(back, text);
    EXPECT_FALSE(back.off_channel);
}
