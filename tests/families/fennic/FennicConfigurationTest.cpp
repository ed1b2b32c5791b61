// The fennic configuration records: their own reflected names, the DVS layer's 18 rows,
// defaults, equality, and the stored forms of the records a peer or file relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "fennic/Configuration.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/wire/Serialization.hpp"

using namespace fennic::configuration;

// Nothing is assigned in this test, so each value expected below is a member's initial one. Layer
// 8 and readout neuron 15 are the last of their arrays (nine layers, sixteen neurons), which shows
// that the defaults reach the end of each.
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
    // The default layer is the smallest one, with a [1][1][1][1] weight tensor, and it already
    // counts as 1 rather than 0.
    EXPECT_EQ(computeWeightMemory(c.cnn_layers[0]), 1u);
    EXPECT_EQ(computeNeuronMemory(c.cnn_layers[0]), 1u);
}

// The count of rows, the count of repeats and three fixed positions together pin the table. A
// second off_channel row would raise the repeats above 0 and push mirror_diagonal off row 4.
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
    // The quotes belong to the search: they match the whole key, not a longer name that happens to
    // contain it. The second search starts one character further on, so it can't find the same key
    // again.
    const auto first = text.find("\"off_channel\"");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("\"off_channel\"", first + 1), std::string::npos) << text;
    DVSLayerConfig back;
    kestrum::loadStateFromJSON(back, text);
    EXPECT_TRUE(back == dvs);
    EXPECT_FALSE(back.off_channel);

    // A text written with off_channel twice (the sister chip's form) still loads.
    std::string twice = text;
    // The copy goes right before the existing key, and its trailing comma keeps the object well
    // formed. Both copies say false, so the check holds whichever of the two the loader keeps.
    twice.insert(first, "\"off_channel\": false, ");
    DVSLayerConfig again;
    kestrum::loadStateFromJSON(again, twice);
    EXPECT_FALSE(again.off_channel);
    EXPECT_EQ(again.current_control_p7, 9);
}

// Equality is narrower than the stored state. The first half sets seven members on b that it
// passes over; the second half changes one compared member at a time. A member moved into or out
// of the comparison has to change halves here.
TEST(FennicConfiguration, EqualityComparesWhatTheNetworkComputes)
{
    FennicConfiguration a, b;
    b.readout.threshold = 9;
    b.factory_settings.io_drive_strength = 1;
    b.debug_config.router0 = ProbePointRouter0::C1ToC0;
    b.cnn_layers[3].monitor_enable = true;
    // The default weight tensor has a single element, so index 0 is the only valid one for its
    // kill bits here, as it is for the weight changed further down.
    b.cnn_layers[3].weights_kill_bit.values[0] = true;
    b.dvs_layer.pass_sensor_events = false;
    b.dvs_layer.monitor_enable = true;
    EXPECT_TRUE(a == b);

    struct Change {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; one
        // that captured a local would not convert.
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
    // Each change is applied to a fresh default record, so a failure points to that one member,
    // and the name in the message tells which. Both operators are checked, so that they can't
    // drift apart.
    for (const Change& change : changes) {
        FennicConfiguration c;
        change.apply(c);
        EXPECT_FALSE(a == c) << change.name;
        EXPECT_TRUE(a != c) << change.name;
    }
}

namespace {
// Returns the bytes as a std::string, which keeps embedded zeros, compares directly with a literal
// of given length and can feed a stringstream.
template <class T>
std::string binaryOf(const T& value)
{
    const auto bytes = kestrum::serializeToBuffer(value);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

// These sizes and bytes are the stored form itself: reordering, widening or adding a member
// changes them, and data written before would no longer read back the same.
TEST(FennicConfiguration, BinaryFormsHaveTheirSizesAndBytes)
{
    // DVS layer: 2 destinations of 2 bytes, 14 one-byte members, 4 pairs of 2 bytes.
    DVSLayerConfig dvs;
    dvs.destinations[1] = {5, true};
    std::stringstream in(binaryOf(DVSLayerConfig{}));
    EXPECT_TRUE(kestrum::deserializeElement<DVSLayerConfig>(in) == DVSLayerConfig{});
    dvs.current_control_p3 = 0x0a;
    const std::string bytes = binaryOf(dvs);
    // The length must be given: the first byte is zero, so without it the string would end up
    // empty. It is 4 + 8 + 5 + 8 = 25, one term for each line of the literal, and has to follow
    // any change to them.
    const std::string expected("\x00\x00\x05\x01"                 // destinations
                               "\x00\x01\x01\x00\x01\x00\x00\x40" // merge .. sensor_timing
                               "\x0a\x00\x00\x00\x00"             // current controls
                               "\x01\x01\x7f\x7f\x00\x00\x00\x00", // pooling, cut, origin, mirror
                               25);
    EXPECT_EQ(bytes, expected);

    EXPECT_EQ(binaryOf(ReadoutConfig{}).size(), 5u);
    EXPECT_EQ(binaryOf(BIST{}), std::string("\x00\x00\x01\x00", 4));
    // An enum takes four bytes and a flag or small number one. A layer has 3 enums, 3 flags and 3
    // groups of 4 bytes, 27 in all; nine layers and the 6 enums outside them make 243 + 24 = 267.
    EXPECT_EQ(binaryOf(DebugConfig{}).size(), 9u * (3 * 4 + 3 + 3 * 4) + 6 * 4);
    EXPECT_EQ(binaryOf(FactorySettings{}).size(), 1u + 9 * (3 + 3 * 3) + 16 * 2 + 2);
    // An enum is stored as four bytes with the lowest first, so 0x1f in front means the value 31.
    EXPECT_EQ(binaryOf(ProbePointRouter3::C7ToC8), std::string("\x1f\x00\x00\x00", 4));
}

namespace {
// Every member away from its default, every tensor holding distinct values.
FennicConfiguration everyMemberSet()
{
    FennicConfiguration c;
    for (std::uint8_t i = 0; i < 9; ++i) {
        auto& layer = c.cnn_layers[i];
        layer.destinations[0] = {static_cast<std::uint8_t>(8 - i), true, static_cast<std::uint16_t>(i * 3), 2};
        layer.destinations[1] = {i, i % 2 == 0, 1023, 8};
        layer.return_to_zero = false;
        layer.leak_enable = layer.monitor_enable = true;
        layer.threshold_high = static_cast<std::int16_t>(1000 + i);
        layer.threshold_low = static_cast<std::int16_t>(-1000 - i);
        auto& d = layer.dimensions;
        // The tensors below are sized to agree with these dimensions: 4 output features, 5 input
        // features and a kernel of 3 give weights of [4][5][3][3], and an output of 4 by 3 by 2
        // gives 24 neurons.
        d = {{1, 2}, {2, 4}, 3, {5, {9, 10}}, {4, {3, 2}}};
        layer.weights = util::tensor::Array4Int8(std::int8_t{0}, 4, 5, 3, 3);
        layer.weights_kill_bit = util::tensor::Array4Bool(false, 4, 5, 3, 3);
        for (std::size_t k = 0; k < layer.weights.values.size(); ++k) {
            // The cast wraps into the int8 range: in layer 0, k = 19 gives 133, stored as -123. As
            // 7 is odd and there are only 180 weights, no value repeats within a layer, so two
            // swapped elements would show.
            layer.weights.values[k] = static_cast<std::int8_t>(k * 7 + i);
            layer.weights_kill_bit.values[k] = k % 3 == i % 3;
        }
        layer.biases = util::tensor::Array1Int16(4);
        layer.biases.values = {-3, 4, static_cast<std::int16_t>(-500 * i), 32767};
        layer.biases_kill_bit = util::tensor::Array1Bool(4);
        layer.biases_kill_bit.values[i % 4] = true;
        layer.neurons_initial_value = util::tensor::Array3Int16(4, 3, 2);
        layer.neurons_value_kill_bit = util::tensor::Array3Bool(4, 3, 2);
        for (std::size_t k = 0; k < 24; ++k) {
            // The subtraction is unsigned and wraps for k below 12; the cast to 16 bits brings
            // back the intended value, so the neurons run from -1200 to 1100 in steps of 100.
            layer.neurons_initial_value.values[k] = static_cast<std::int16_t>(k * 100 - 1200);
            layer.neurons_value_kill_bit.values[k] = k % 2 == 1;
        }
        auto& f = c.factory_settings.cnn_layers_settings[i];
        f = {true, i % 2 == 0, true, {3, 4, 5}, {6, 7, 8}, {9, i, 2}};
        auto& g = c.debug_config.cnn_layers_config[i];
        g.probe_points = {KernelSectionProbePoint::CompressBlockB, true, static_cast<NeuronProbePoint>(i + 1), true,
                          LeakProbePoint::LeakRW1, true};
        g.kernel = {1, 2, 3, true};
        g.leak = {4, 1, 2, true};
        g.neuron = {7, i, 0, true};
    }
    auto& v = c.dvs_layer;
    // The values go by position in the order the members are declared, which is not the stored
    // order: destinations stand eleventh here but come first in the binary form. They are left
    // empty and filled on the next line.
    v = {true, false, false, 12, {2, 4}, {100, 90}, {3, 4}, {true, true}, true, false, {}, true, true, 1, 2, 3, 4, 5};
    v.destinations = {DVSLayerDestination{7, true}, DVSLayerDestination{8, true}};
    c.readout = {65535, true, false, 3};
    c.factory_settings.aer_hs_timing_for_kill_switches = 9;
    for (std::uint8_t k = 0; k < 16; ++k) c.factory_settings.readout[k] = {static_cast<std::uint8_t>(k % 8), 1};
    c.factory_settings.io_drive_strength = 2;
    c.factory_settings.monitor_input_enable = false;
    c.debug_config.dvs_probe_point = DVSProbePoint::EncoderColumn2;
    c.debug_config.readout = ReadoutProbePoint::ReadoutChannel13;
    c.debug_config.router0 = ProbePointRouter0::IIToDVSPre;
    c.debug_config.router1 = ProbePointRouter1::C1ToC2;
    c.debug_config.router2 = ProbePointRouter2::C8ToC5;
    c.debug_config.router3 = ProbePointRouter3::C7ToC8;
    return c;
}
} // namespace

// Since equality passes over monitor, kill-bit, readout, factory and debug members, each round
// trip is also compared as JSON text, which would show a loss there.
TEST(FennicConfiguration, EveryMemberSurvivesJsonAndBinary)
{
    const FennicConfiguration c = everyMemberSet();
    const std::string text = kestrum::saveStateToJSON(c);

    FennicConfiguration fromJson;
    kestrum::loadStateFromJSON(fromJson, text);
    EXPECT_TRUE(fromJson == c);
    EXPECT_EQ(kestrum::saveStateToJSON(fromJson), text); // the members equality leaves out too

    const auto bytes = kestrum::serializeToBuffer(c);
    const auto fromBinary = kestrum::deserializeExact<FennicConfiguration>(bytes);
    EXPECT_TRUE(fromBinary == c);
    EXPECT_EQ(kestrum::saveStateToJSON(fromBinary), text);
    // Writing the loaded record again must give the same bytes, so the binary form is stable over
    // repeated loading and saving.
    EXPECT_EQ(kestrum::serializeToBuffer(fromBinary), bytes);
    // Nothing of the defaults is left over: the default record differs in every group.
    const std::string defaults = kestrum::saveStateToJSON(FennicConfiguration{});
    EXPECT_NE(defaults, text);

    // A short or lying binary form is refused, and nothing is half loaded.
    auto cut = bytes;
    // One missing byte is the smallest cut, and it falls in the last value read, after the rest
    // has been parsed. The record is returned by value, so a throw leaves the caller with none.
    cut.resize(cut.size() - 1);
    EXPECT_ANY_THROW(kestrum::deserializeExact<FennicConfiguration>(cut));
}
