// The mirel2 configuration records: defaults, reflected order, equality, the tensor
// accessors, and their binary and JSON forms.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Mirel2Fixtures.hpp"
#include "TestBytes.hpp"
#include "kestrum/JsonState.hpp"
#include "kestrum/Serialization.hpp"
#include "mirel2/Mirel2ConfigurationTypes.hpp"

using namespace mirel2::configuration;
using util::tensor::Array4Int8;

namespace {

template <class T>
std::vector<std::string> memberNames()
{
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) { names.push_back(row.name); });
    return names;
}

template <class T>
Bytes bytesOf(const T& value)
{
    return kestrum::serializeToBuffer(value);
}

} // namespace

TEST(Mirel2Configuration, DefaultsAreThoseOfTheChipNestedOrAlone)
{
    const MirelConfiguration configuration;
    EXPECT_EQ(configuration.dvs_layer.cut, (util::Vec2<std::uint8_t>{127, 127}));
    EXPECT_EQ(configuration.dvs_layer.pooling, (util::Vec2<std::uint8_t>{1, 1}));
    EXPECT_TRUE(configuration.dvs_layer.on_channel && configuration.dvs_layer.pass_sensor_events);
    for (const auto& neuron : configuration.factory_config.neurons) {
        EXPECT_EQ(neuron.clock_delay, 4);
        EXPECT_EQ(neuron.reset_delay, 7);
    }
    // A timing block alone is all zero; inside a layer's factory settings it has that block's values.
    const TimingControlSRAM alone;
    EXPECT_EQ(bytesOf(alone), hexBytes("00 00 00"));
    const CnnLayerFactoryConfig& factory = configuration.factory_config.cnn_layers[8];
    EXPECT_EQ(bytesOf(factory.kernel), hexBytes("20 10 01"));
    EXPECT_EQ(bytesOf(factory.leak), hexBytes("10 20 01"));
    EXPECT_EQ(bytesOf(factory.neuron), hexBytes("10 00 01"));

    const CnnLayerConfig& layer = configuration.cnn_layers[0];
    EXPECT_EQ(layer.dimensions.getWeightsArrayDimensions(), (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(layer.dimensions.getBiasesArrayDimensions(), (std::array<std::uint64_t, 1>{1}));
    EXPECT_EQ(layer.dimensions.getNeuronStatesArrayDimensions(), (std::array<std::uint64_t, 3>{1, 1, 1}));
    EXPECT_EQ(layer.weights.offsets, (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(layer.weights.values, std::vector<std::int8_t>{0});
    EXPECT_EQ(layer.neurons_value_kill_bit.values, std::vector<bool>{false});
}

TEST(Mirel2Configuration, TablesFollowTheReflectedOrderWhereTheFieldsAreDeclaredOtherwise)
{
    EXPECT_EQ(memberNames<DvsLayerDestination>(), (std::vector<std::string>{"layer", "enable"}));
    EXPECT_EQ(memberNames<DvsLayerConfig>()[0], "monitor_sensor_enable");
    EXPECT_EQ(memberNames<CnnLayerConfig>(),
              (std::vector<std::string>{"destinations", "return_to_zero", "leak_enable", "threshold_high",
                                        "threshold_low", "monitor_enable", "dimensions", "weights",
                                        "weights_kill_bit", "biases", "biases_kill_bit", "neurons_initial_value",
                                        "neurons_value_kill_bit"}));
    EXPECT_EQ(memberNames<DvsDebugConfig>(), (std::vector<std::string>{"scan_chain_enable", "test_enable",
                                                                       "sensorEnableStartup1", "sensorEnableStartup2"}));
    // The shape helpers under their method-table names, in order.
    std::vector<std::string> methods;
    kestrum::forEach(kestrum::MetaFunctionHolder<CnnLayerDimensions>::memberFuncs,
                     [&](const auto& row) { methods.push_back(row.name); });
    EXPECT_EQ(methods, (std::vector<std::string>{"get_weights_array_dimensions", "get_biases_array_dimensions",
                                                 "get_neuron_states_array_dimensions"}));
}

TEST(Mirel2Configuration, EqualityComparesWhatTheNetworkComputes)
{
    const MirelConfiguration base;
    const std::vector<std::pair<const char*, std::function<void(MirelConfiguration&)>>> kept = {
        {"readout threshold", [](auto& c) { c.readout.threshold = 9; }},
        {"factory field", [](auto& c) { c.factory_config.neurons[2].reset_delay = 1; }},
        {"debug field", [](auto& c) { c.debug_config.dvs.test_enable = true; }},
        {"monitor of layer 3", [](auto& c) { c.cnn_layers[3].monitor_enable = true; }},
        {"a weight kill bit", [](auto& c) { c.cnn_layers[1].weights_kill_bit.values[0] = true; }},
        {"bias kill bits", [](auto& c) { c.cnn_layers[1].biases_kill_bit = util::tensor::Array1Bool(true, 1); }},
        {"tensor offsets", [](auto& c) { c.cnn_layers[2].weights.offsets = {4, 3, 2, 1}; }},
    };
    for (const auto& [what, change] : kept) {
        MirelConfiguration other;
        change(other);
        EXPECT_TRUE(other == base) << what;
    }
    const std::vector<std::pair<const char*, std::function<void(MirelConfiguration&)>>> differ = {
        {"one weight", [](auto& c) { c.cnn_layers[4].weights.values[0] = 1; }},
        {"weight dimensions", [](auto& c) { c.cnn_layers[4].weights = Array4Int8(std::int8_t{0}, 1, 1, 1, 2); }},
        {"a bias", [](auto& c) { c.cnn_layers[0].biases.values[0] = -1; }},
        {"a neuron state", [](auto& c) { c.cnn_layers[8].neurons_initial_value.values[0] = 3; }},
        {"a destination", [](auto& c) { c.cnn_layers[0].destinations[1].pooling = 2; }},
        {"the kernel size", [](auto& c) { c.cnn_layers[0].dimensions.kernel_size = 3; }},
        {"a threshold", [](auto& c) { c.cnn_layers[5].threshold_low = -1; }},
        {"the DVS mirror", [](auto& c) { c.dvs_layer.mirror.y = true; }},
        {"a DVS destination", [](auto& c) { c.dvs_layer.destinations[1].layer = 2; }},
    };
    for (const auto& [what, change] : differ) {
        MirelConfiguration other;
        change(other);
        EXPECT_TRUE(other != base) << what;
    }
    DebugConfig debug;
    debug.cnn_layers_config[8].neuron_scan_en = true;
    EXPECT_TRUE(debug != DebugConfig{});
}

TEST(Mirel2Configuration, TensorAccessorsTakeNestedListsAndKeepTheOldValueOnARaggedOne)
{
    CnnLayerConfig layer;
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
    EXPECT_EQ(layer.weights, Array4Int8(std::int8_t{0}, 1, 1, 1, 1));

    weightsRow.setter(layer, {{{{1, 2}}}});
    EXPECT_EQ(layer.weights.dimensions, (std::array<std::uint64_t, 4>{1, 1, 1, 2}));
    EXPECT_EQ(layer.weights.offsets, (std::array<std::uint64_t, 4>{2, 2, 2, 1}));
    EXPECT_EQ(weightsRow.getter(layer), (util::tensor::NestedList<std::int8_t, 4>{{{{1, 2}}}}));

    // A flat list is taken at any length, whatever the layer's output feature count.
    biasesRow.setter(layer, {1, 2, 3, 4, 5});
    EXPECT_EQ(layer.biases.dimensions, (std::array<std::uint64_t, 1>{5}));
}

TEST(Mirel2Configuration, BinaryFormIsTheMembersInTableOrder)
{
    EXPECT_EQ(hexText(bytesOf(IOShape{2, {64, 64}})), "02 00 40 40");
    EXPECT_EQ(hexText(bytesOf(DvsLayerDestination{true, 3})), "03 01");
    DvsLayerConfig dvs;
    dvs.monitor_enable = true;
    const Bytes dvsBytes = bytesOf(dvs);
    ASSERT_EQ(dvsBytes.size(), 19u);
    EXPECT_EQ(hexText({dvsBytes.begin(), dvsBytes.begin() + 2}), "00 01");

    CnnLayerConfig layer;
    layer.monitor_enable = true;
    layer.threshold_low = -1;
    const Bytes layerBytes = bytesOf(layer);
    // 30 bytes of plain members, 304 of tensor headers, 8 of values.
    ASSERT_EQ(layerBytes.size(), 342u);
    EXPECT_EQ(hexText({layerBytes.begin() + 14, layerBytes.begin() + 17}), "FF FF 01");

    EXPECT_EQ(bytesOf(ReadoutConfig{}).size(), 7u);
    EXPECT_EQ(bytesOf(FactoryConfig{}).size(), 159u);
    EXPECT_EQ(bytesOf(DebugConfig{}).size(), 70u);
    EXPECT_EQ(bytesOf(MirelConfiguration{}).size(), 9 * 342u + 255u);
}

TEST(Mirel2Configuration, APopulatedConfigurationComesBackWholeFromBothForms)
{
    const MirelConfiguration populated = fixtures::populatedMirel2Configuration();
    const std::string json = kestrum::saveStateToJSON(populated);

    const auto viaBinary = kestrum::deserializeExact<MirelConfiguration>(bytesOf(populated));
    EXPECT_TRUE(viaBinary == populated);
    EXPECT_EQ(kestrum::saveStateToJSON(viaBinary), json); // kill bits, factory and debug too

    MirelConfiguration viaJson;
    kestrum::loadStateFromJSON(viaJson, json);
    EXPECT_EQ(bytesOf(viaJson), bytesOf(populated));
}
