// The fennic configuration records: their own reflected names, the DVS layer's 18 rows,
// defaults, equality, and the stored forms of the records a peer or file relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "fennic/Configuration.hpp"
#include "kestrum/JsonState.hpp"
#include "kestrum/Meta.hpp"
#include "kestrum/Serialization.hpp"

using namespace fennic::configuration;

TEST(FennicConfiguration, RecordsAreFennicsOwnTypesWithTheDesignsDefaults)
{
    EXPECT_EQ(kestrum::registeredName<FennicConfiguration>(), "fennic::configuration::FennicConfiguration");
    EXPECT_EQ(kestrum::registeredName<CNNLayerConfig>(), "fennic::configuration::CNNLayerConfig");
    EXPECT_EQ(kestrum::registeredName<ProbePointRouter1>(), "fennic::configuration::ProbePointRouter1");

    const FennicConfiguration c;
    EXPECT_EQ(c.cnn_layers[8].dimensions.getWeightsArrayDimensions(), (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
    EXPECT_TRUE(c.cnn_layers[0].return_to_zero);
    EXPECT_EQ(c.dvs_layer.sensor_timing, 64);
    EXPECT_EQ(c.dvs_layer.cut, (util::Vec2<std::uint8_t>{127, 127}));
    EXPECT_EQ(c.factory_settings.io_drive_strength, 4);
    EXPECT_EQ(c.factory_settings.readout[15].reset_delay, 7);
    EXPECT_EQ(c.debug_config.cnn_layers_config[8].leak.read_timing, 1);
    EXPECT_EQ(c.debug_config.router2, ProbePointRouter2::C4ToC3);
    EXPECT_EQ(computeWeightMemory(c.cnn_layers[0]), 1u);
    EXPECT_EQ(computeNeuronMemory(c.cnn_layers[0]), 1u);
}

TEST(FennicConfiguration, DvsLayerTableHoldsEachMemberOnce)
{
    using Table = kestrum::MetaHolder<DVSLayerConfig>;
    EXPECT_EQ(kestrum::getNumMembers<DVSLayerConfig>(), 18u);
    EXPECT_EQ(kestrum::getNumRepeatedMembers<DVSLayerConfig>(), 0u);
    EXPECT_STREQ(std::get<3>(Table::members).name, "off_channel");
    EXPECT_STREQ(std::get<4>(Table::members).name, "mirror_diagonal");
    EXPECT_STREQ(std::get<17>(Table::members).name, "mirror");

    DVSLayerConfig dvs;
    dvs.off_channel = false;
    dvs.current_control_p7 = 9;
    const std::string text = kestrum::saveStateToJSON(dvs);
    const auto first = text.find("\"off_channel\"");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("\"off_channel\"", first + 1), std::string::npos) << text;
    DVSLayerConfig back;
    kestrum::loadStateFromJSON(back, text);
    EXPECT_TRUE(back == dvs);
    EXPECT_FALSE(back.off_channel);

    // A text written with off_channel twice (the sister chip's form) still loads.
    std::string twice = text;
    twice.insert(first, "\"off_channel\": false, ");
    DVSLayerConfig again;
    kestrum::loadStateFromJSON(again, twice);
    EXPECT_FALSE(again.off_channel);
    EXPECT_EQ(again.current_control_p7, 9);
}

TEST(FennicConfiguration, EqualityComparesWhatTheNetworkComputes)
{
    FennicConfiguration a, b;
    b.readout.threshold = 9;
    b.factory_settings.io_drive_strength = 1;
    b.debug_config.router0 = ProbePointRouter0::C1ToC0;
    b.cnn_layers[3].monitor_enable = true;
    b.cnn_layers[3].weights_kill_bit.values[0] = true;
    b.dvs_layer.pass_sensor_events = false;
    b.dvs_layer.monitor_enable = true;
    EXPECT_TRUE(a == b);

    struct Change {
        const char* name;
        void (*apply)(FennicConfiguration&);
    };
    const Change changes[] = {
        {"weight value", [](FennicConfiguration& c) { c.cnn_layers[8].weights.values[0] = 1; }},
        {"neuron shape", [](FennicConfiguration& c) { c.cnn_layers[0].neurons_initial_value = util::tensor::Array3Int16(2, 1, 1); }},
        {"destination shift", [](FennicConfiguration& c) { c.cnn_layers[1].destinations[1].feature_shift = 2; }},
        {"threshold low", [](FennicConfiguration& c) { c.cnn_layers[2].threshold_low = -1; }},
        {"dvs merge", [](FennicConfiguration& c) { c.dvs_layer.merge = true; }},
        {"dvs origin", [](FennicConfiguration& c) { c.dvs_layer.origin.x = 1; }},
        {"dvs current p3", [](FennicConfiguration& c) { c.dvs_layer.current_control_p3 = 2; }},
    };
    for (const Change& change : changes) {
        FennicConfiguration c;
        change.apply(c);
        EXPECT_FALSE(a == c) << change.name;
        EXPECT_TRUE(a != c) << change.name;
    }
}

namespace {
template <class T>
std::string binaryOf(const T& value)
{
    const auto bytes = kestrum::serializeToBuffer(value);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(FennicConfiguration, BinaryFormsHaveTheirSizesAndBytes)
{
    // DVS layer: 2 destinations of 2 bytes, 14 one-byte members, 4 pairs of 2 bytes.
    DVSLayerConfig dvs;
    dvs.destinations[1] = {5, true};
    std::stringstream in(binaryOf(DVSLayerConfig{}));
    EXPECT_TRUE(kestrum::deserializeElement<DVSLayerConfig>(in) == DVSLayerConfig{});
    dvs.current_control_p3 = 0x0a;
    const std::string bytes = binaryOf(dvs);
    const std::string expected("\x00\x00\x05\x01"                 // destinations
                               "\x00\x01\x01\x00\x01\x00\x00\x40" // merge .. sensor_timing
                               "\x0a\x00\x00\x00\x00"             // current controls
                               "\x01\x01\x7f\x7f\x00\x00\x00\x00", // pooling, cut, origin, mirror
                               25);
    EXPECT_EQ(bytes, expected);

    EXPECT_EQ(binaryOf(ReadoutConfig{}).size(), 5u);
    EXPECT_EQ(binaryOf(BIST{}), std::string("\x00\x00\x01\x00", 4));
    EXPECT_EQ(binaryOf(DebugConfig{}).size(), 9u * (3 * 4 + 3 + 3 * 4) + 6 * 4);
    EXPECT_EQ(binaryOf(FactorySettings{}).size(), 1u + 9 * (3 + 3 * 3) + 16 * 2 + 2);
    EXPECT_EQ(binaryOf(ProbePointRouter3::C7ToC8), std::string("\x1f\x00\x00\x00", 4));
}
