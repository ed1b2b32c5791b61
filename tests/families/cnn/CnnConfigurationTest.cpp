// The configuration records every CNN chip shares, run on each family's records: their
// defaults, the equality of what the network computes, the tensor accessors, the shape
// helpers and the binary form of the shared records. Reflected names, the whole
// configuration's parts of a family's own and its fixtures are tested with the family.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CnnFamilies.hpp"
#include "TestBytes.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace {

template <class T>
struct CnnConfiguration : ::testing::Test {};
// Each TYPED_TEST below is instantiated once for each type in cnn::Families, so a body must
// compile against every family's records; a member that only one family has can't be named here.
TYPED_TEST_SUITE(CnnConfiguration, cnn::Families, cnn::FamilyName);

// Comparing the serialized bytes checks several members at once, and their order and width too,
// which comparing member by member would not show.
template <class T>
Bytes bytesOf(const T& value)
{
    return kestrum::serializeToBuffer(value);
}

} // namespace

TYPED_TEST(CnnConfiguration, DefaultsAreThoseOfTheChipNestedOrAlone)
{
    // The macro brings the family's record names, such as MirelConfiguration and CnnLayerConfig,
    // into this scope, so the rest of the body reads the same for any family.
    CNN_CONFIGURATION_NAMES(TypeParam);
    const MirelConfiguration configuration;
    EXPECT_EQ(configuration.dvs_layer.cut, (util::Vec2<std::uint8_t>{127, 127}));
    EXPECT_EQ(configuration.dvs_layer.origin, (util::Vec2<std::uint8_t>{0, 0}));
    EXPECT_EQ(configuration.dvs_layer.pooling, (util::Vec2<std::uint8_t>{1, 1}));
    EXPECT_TRUE(configuration.dvs_layer.on_channel && configuration.dvs_layer.off_channel &&
                configuration.dvs_layer.pass_sensor_events);
    for (const auto& neuron : configuration.factory_config.neurons) {
        EXPECT_EQ(neuron.clock_delay, 4);
        EXPECT_EQ(neuron.reset_delay, 7);
    }
    // A timing block alone is all zero; inside a layer's factory settings it has that block's values.
    const TimingControlSRAM alone;
    // Three bytes in all, so a member added to the block changes this text and the three below.
    EXPECT_EQ(bytesOf(alone), hexBytes("00 00 00"));
    const CnnLayerFactoryConfig& factory = configuration.factory_config.cnn_layers[8];
    // The three blocks have different values on purpose of the check: kernel and leak hold the
    // same first two bytes in opposite order, so blocks or members swapped in the defaults would
    // fail here.
    EXPECT_EQ(bytesOf(factory.kernel), hexBytes("20 10 01"));
    EXPECT_EQ(bytesOf(factory.leak), hexBytes("10 20 01"));
    EXPECT_EQ(bytesOf(factory.neuron), hexBytes("10 00 01"));
    EXPECT_EQ(configuration.factory_config.out_data_request_delay, 16);
    EXPECT_EQ(configuration.factory_config.delay_handshake_to_decoder, 6);
    EXPECT_EQ(configuration.factory_config.decoder_delay, 2);
    EXPECT_EQ(configuration.factory_config.out_num_channels, 1);
    EXPECT_TRUE(configuration.debug_config.dvs.sensorEnableStartup1);
    EXPECT_EQ(configuration.debug_config.cnn_layers_config[0].neuron_bist_read_timing, 1);
    EXPECT_TRUE(configuration.readout.low_pass_filter_32_not_16);

    for (const CnnLayerConfig& layer : configuration.cnn_layers) {
        for (const CnnLayerDestination& d : layer.destinations) {
            EXPECT_EQ(d.layer, 0);
            EXPECT_FALSE(d.enable);
            EXPECT_EQ(d.pooling, 1);
        }
        EXPECT_EQ(layer.dimensions.stride, (util::Vec2<std::uint8_t>{1, 1}));
        EXPECT_EQ(layer.dimensions.kernel_size, 1);
        EXPECT_EQ(layer.dimensions.output_shape.feature_count, 1);
        // The shapes come from dimensions whose counts default to 1, not 0, so a default layer
        // needs one weight, one bias and one neuron state. That agrees with the one-element
        // tensors checked next.
        EXPECT_EQ(layer.dimensions.getWeightsArrayDimensions(), (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
        EXPECT_EQ(layer.dimensions.getBiasesArrayDimensions(), (std::array<std::uint64_t, 1>{1}));
        EXPECT_EQ(layer.dimensions.getNeuronStatesArrayDimensions(), (std::array<std::uint64_t, 3>{1, 1, 1}));
        EXPECT_EQ(layer.weights.dimensions, (std::array<util::tensor::Extents, 4>{1, 1, 1, 1}));
        EXPECT_EQ(layer.weights.offsets, (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
        // One element, not an empty vector: the equality test below writes values[0] of default
        // tensors, which would be out of range if a default tensor held nothing.
        EXPECT_EQ(layer.weights.values, std::vector<std::int8_t>{0});
        EXPECT_EQ(layer.neurons_value_kill_bit.values, std::vector<bool>{false});
    }
}

TYPED_TEST(CnnConfiguration, DimensionGettersAreTheTensorShapesALayerNeeds)
{
    CNN_CONFIGURATION_NAMES(TypeParam);
    CnnLayerDimensions d;
    d.kernel_size = 3;
    d.input_shape = IOShape{4, {8, 8}};
    d.output_shape = IOShape{5, {6, 7}};
    // The order is output features, input features, then the kernel size twice: 5 x 4 x 3 x 3 =
    // 180 weights. With 5 and 4 different, swapping the feature counts would fail.
    EXPECT_EQ(d.getWeightsArrayDimensions(), (std::array<std::uint64_t, 4>{5, 4, 3, 3}));
    EXPECT_EQ(d.getBiasesArrayDimensions(), (std::array<std::uint64_t, 1>{5}));
    // One state per output neuron, 5 x 6 x 7 = 210. The sides 6 and 7 differ from each other and
    // from the input's 8, so neither a swap nor a use of input_shape would pass.
    EXPECT_EQ(d.getNeuronStatesArrayDimensions(), (std::array<std::uint64_t, 3>{5, 6, 7}));
}

// Equality of the layers and the DVS layer; what each family's whole configuration
// compares besides is tested with the family.
TYPED_TEST(CnnConfiguration, EqualityComparesWhatTheNetworkComputes)
{
    using util::tensor::Array4Int8;
    CNN_CONFIGURATION_NAMES(TypeParam);
    const MirelConfiguration base;
    // Changes that must leave two configurations equal: monitor switches, kill bits and the
    // tensors' offsets. A member that equality starts to compare has to leave this table. The
    // offsets row keeps dimensions and values as they were, so it tests the offsets alone.
    const std::vector<std::pair<const char*, std::function<void(MirelConfiguration&)>>> kept = {
        {"monitor of layer 3", [](auto& c) { c.cnn_layers[3].monitor_enable = true; }},
        {"monitor of layer 2", [](auto& c) { c.cnn_layers[2].monitor_enable = true; }},
        {"a weight kill bit", [](auto& c) { c.cnn_layers[1].weights_kill_bit.values[0] = true; }},
        {"a weight kill bit of layer 2", [](auto& c) { c.cnn_layers[2].weights_kill_bit.values[0] = true; }},
        {"bias kill bits", [](auto& c) { c.cnn_layers[1].biases_kill_bit = util::tensor::Array1Bool(true, 1); }},
        {"a neuron kill bit", [](auto& c) { c.cnn_layers[0].neurons_value_kill_bit.values[0] = true; }},
        {"tensor offsets", [](auto& c) { c.cnn_layers[2].weights.offsets = {4, 3, 2, 1}; }},
    };
    for (const auto& [what, change] : kept) {
        // A fresh default for every row, so a difference can't come from an earlier row or be
        // hidden by one.
        MirelConfiguration other;
        change(other);
        EXPECT_TRUE(other == base) << what;
        // Both operators are asked, here and in the second table, so that one can't drift from the
        // other unnoticed.
        EXPECT_FALSE(other != base) << what;
    }
    // Changes that must make them unequal, one per row. In the weight dimensions row the
    // constructor takes the fill value first and then the extents, so the tensor becomes 1 x 1 x 1
    // x 2 with two zeros: it differs in shape and in number of values, though every value is still
    // 0.
    const std::vector<std::pair<const char*, std::function<void(MirelConfiguration&)>>> differ = {
        {"one weight", [](auto& c) { c.cnn_layers[4].weights.values[0] = 1; }},
        {"one weight of layer 2", [](auto& c) { c.cnn_layers[2].weights.values[0] = 1; }},
        {"weight dimensions", [](auto& c) { c.cnn_layers[4].weights = Array4Int8(std::int8_t{0}, 1, 1, 1, 2); }},
        {"a bias", [](auto& c) { c.cnn_layers[0].biases.values[0] = -1; }},
        {"a neuron state", [](auto& c) { c.cnn_layers[8].neurons_initial_value.values[0] = 3; }},
        {"a destination", [](auto& c) { c.cnn_layers[0].destinations[1].pooling = 2; }},
        {"a destination's feature shift", [](auto& c) { c.cnn_layers[8].destinations[1].feature_shift = 1; }},
        {"the kernel size", [](auto& c) { c.cnn_layers[0].dimensions.kernel_size = 3; }},
        {"a threshold", [](auto& c) { c.cnn_layers[5].threshold_low = -1; }},
        {"the DVS mirror", [](auto& c) { c.dvs_layer.mirror.y = true; }},
        {"the DVS crop window", [](auto& c) { c.dvs_layer.cut.y = 3; }},
        {"a DVS destination", [](auto& c) { c.dvs_layer.destinations[1].layer = 2; }},
    };
    for (const auto& [what, change] : differ) {
        MirelConfiguration other;
        change(other);
        EXPECT_TRUE(other != base) << what;
        EXPECT_FALSE(other == base) << what;
    }
    DebugConfig debug;
    // Set in layer 8 rather than 0, so a comparison that looked only at the first entry of the
    // array would fail.
    debug.cnn_layers_config[8].neuron_scan_en = true;
    EXPECT_TRUE(debug != DebugConfig{});
}

TYPED_TEST(CnnConfiguration, TensorAccessorsTakeNestedListsAndKeepTheOldValueOnARaggedOne)
{
    using util::tensor::Array4Int8;
    CNN_CONFIGURATION_NAMES(TypeParam);
    CnnLayerConfig layer;
    // The accessors are reached by position in the member table. A member inserted before these
    // rows shifts the positions, and the name checks then stop the test before it drives another
    // member's accessors.
    const auto& weightsRow = std::get<7>(kestrum::MetaHolder<CnnLayerConfig>::members);
    const auto& biasesRow = std::get<9>(kestrum::MetaHolder<CnnLayerConfig>::members);
    ASSERT_STREQ(weightsRow.name, "weights");
    ASSERT_STREQ(biasesRow.name, "biases");

    // The shape is read from the first list of each level: [1, 2, 1, 2]; the second inner list is short.
    try {
        weightsRow.setter(layer, {{{{1, 2}}, {{3}}}});
        ADD_FAILURE() << "a ragged list was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input vector dimensions are not consistent.");
    }
    // The setter must reject the list before it touches the layer: the tensor is still the default
    // 1 x 1 x 1 x 1 holding 0, not a partly filled one.
    EXPECT_EQ(layer.weights, Array4Int8(std::int8_t{0}, 1, 1, 1, 1));

    weightsRow.setter(layer, {{{{1, 2}}}});
    EXPECT_EQ(layer.weights.dimensions, (std::array<std::uint64_t, 4>{1, 1, 1, 2}));
    // Each offset is the product of the dimensions after it: 1 for the last, then 2, 2 x 1 = 2 and
    // 2 x 1 x 1 = 2.
    EXPECT_EQ(layer.weights.offsets, (std::array<std::uint64_t, 4>{2, 2, 2, 1}));
    // The getter rebuilds the nesting from the flat values, so what was set comes back in the same
    // form.
    EXPECT_EQ(weightsRow.getter(layer), (util::tensor::NestedList<std::int8_t, 4>{{{{1, 2}}}}));

    // A flat list is taken at any length, whatever the layer's output feature count.
    biasesRow.setter(layer, {1, 2, 3, 4, 5});
    // The layer's output feature count is still its default of 1 here, and the five biases are
    // taken all the same.
    EXPECT_EQ(layer.biases.dimensions, (std::array<std::uint64_t, 1>{5}));
}

TYPED_TEST(CnnConfiguration, BinaryFormOfTheSharedRecordsIsTheirMembersInTableOrder)
{
    CNN_CONFIGURATION_NAMES(TypeParam);
    using DvsLayerConfig = typename TypeParam::DvsLayerConfig;
    // The feature count takes two bytes, low byte first, and each side one: 2 gives 02 00 and 64
    // gives 40.
    EXPECT_EQ(hexText(bytesOf(IOShape{2, {64, 64}})), "02 00 40 40");
    // The initializer gives the flag first, but the 3 is written first: the bytes follow the
    // member table, not the order of the initializer.
    EXPECT_EQ(hexText(bytesOf(DvsLayerDestination{true, 3})), "03 01");
    DvsLayerConfig dvs;
    dvs.monitor_enable = true;
    const Bytes dvsBytes = bytesOf(dvs);
    // ASSERT rather than EXPECT, since the next check forms iterators into the buffer and needs it
    // to be long enough.
    ASSERT_EQ(dvsBytes.size(), 19u);
    EXPECT_EQ(hexText({dvsBytes.begin(), dvsBytes.begin() + 2}), "00 01");

    CnnLayerConfig layer;
    layer.monitor_enable = true;
    layer.threshold_low = -1;
    const Bytes layerBytes = bytesOf(layer);
    // 30 bytes of plain members, 304 of tensor headers, 8 of values.
    ASSERT_EQ(layerBytes.size(), 342u);
    // Bytes 14 and 15 are threshold_low, where -1 is FF FF in 16 bits, and byte 16 is
    // monitor_enable. Setting both to values other than their neighbours' pins the position of
    // each.
    EXPECT_EQ(hexText({layerBytes.begin() + 14, layerBytes.begin() + 17}), "FF FF 01");

    EXPECT_EQ(bytesOf(ReadoutConfig{}).size(), 7u);
}
