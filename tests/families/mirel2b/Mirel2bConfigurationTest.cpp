// The mirel2b configuration records: the defaults of its own parts, reflected names and
// order, what the whole configuration compares, and the DVS-filter parts that stay outside
// the member tables. What every CNN chip's records share runs as a typed suite
// (tests/families/cnn/CnnConfigurationTest.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CnnTestSupport.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "mirel2b/Mirel2bConfigurationTypes.hpp"

using namespace mirel2b::configuration;

namespace {

using cnn::memberNames;

using Names = std::vector<std::string>;

} // namespace

TEST(Mirel2bConfiguration, DefaultsOfItsOwnPartsAndTrims)
{
    // Nothing is set after construction, so every value checked below comes from the initialisers
    // of the records themselves.
    const MirelConfiguration c;
    EXPECT_TRUE(c.dvs_filter.filter_bypass);
    EXPECT_EQ(c.dvs_filter.threashold, 5);
    EXPECT_EQ(c.dvs_filter.filter_size, (util::Vec2<std::uint8_t>{1, 1}));
    const FactoryConfig& f = c.factory_config;
    EXPECT_EQ(f.dvs.current_control_p5, 9);
    EXPECT_EQ(f.dvs.current_control_p4, 0);
    EXPECT_EQ(f.dvs.current_out4, 3);
    // These trims reappear in the register tests: pulse timing 16, with ready timing 1 in the two
    // bits above bit 5, packs to 16 + 64 = 0x50, so a changed default here also changes the
    // expected Filter0 there.
    EXPECT_EQ(f.dvs_filter.clk_pulse_timing, 16);
    EXPECT_EQ(f.dvs_filter.read_data_ready_timing, 1);
    EXPECT_EQ(f.dvs_filter.clk_setup_timing, 16);
    EXPECT_TRUE(c.debug_config.dvs.sensor_pulse);
    EXPECT_EQ(c.debug_config.dvs_filter.monitor_tag, 10);
}

TEST(Mirel2bConfiguration, ReflectedNamesAreMirel2bsOwnInTableOrder)
{
    // Names are the camelCase ones of the member table, not the C++ fields (dvs_filter is
    // "dvsFilter"). The list is compared whole, so a reordered, added or missing entry fails. The
    // parentheses around Names keep its commas from splitting the macro's arguments.
    EXPECT_EQ(memberNames<MirelConfiguration>(),
              (Names{"cnnLayers", "dvsLayer", "dvsFilter", "readout", "factoryConfig", "debugConfig"}));
    EXPECT_EQ(memberNames<CnnLayerConfig>(),
              (Names{"destinations", "returnToZero", "leakEnable", "thresholdHigh", "thresholdLow", "monitorEnable",
                     "dimensions", "weights", "weightsKillBit", "biases", "biasesKillBit", "neuronsInitialValue",
                     "neuronsValueKillBit"}));
    EXPECT_EQ(memberNames<DvsLayerConfig>(),
              (Names{"monitorSensorEnable", "monitorEnable", "destinations", "mirrorDiagonal", "merge", "onChannel",
                     "offChannel", "origin", "pooling", "cut", "mirror", "passSensorEvents"}));
    EXPECT_EQ(memberNames<DvsLayerDestination>(), (Names{"layer", "enable"}));
    EXPECT_EQ(memberNames<DvsFilterConfig>(), (Names{"filterBypass", "threashold", "filterSize"}));
    // Size and last name suffice to show that nothing follows dvs: an entry for dvs_filter placed
    // after it would give 13 names and another ending.
    EXPECT_EQ(memberNames<FactoryConfig>().size(), 12u);
    EXPECT_EQ(memberNames<FactoryConfig>().back(), "dvs");
    // DebugConfig has a dvs_filter field too, yet the table names four parts without it; that
    // absence is what keeps it out of JSON and the archive.
    EXPECT_EQ(memberNames<DebugConfig>(), (Names{"dvs", "inputInterface", "cnnLayersConfig", "readout"}));
    EXPECT_EQ(memberNames<DvsDebugConfig>(),
              (Names{"scanChainEnable", "testEnable", "sensorEnableStartup1", "sensorEnableStartup2", "sensorPulse",
                     "sensorSelPulse", "digSensorTest"}));
    // The std::string makes this a comparison of text even where name is a plain character
    // pointer.
    EXPECT_EQ(kestrum::MetaHolder<MirelConfiguration>::name, std::string("mirel2b::configuration::MirelConfiguration"));
}

// The layers and the DVS layer compare as every CNN chip's (tests/families/cnn); the
// whole configuration compares its readout, factory and debug settings too.
TEST(Mirel2bConfiguration, EqualityFollowsWhatEachRecordCompares)
{
    // One field is changed per case; equal tells whether the result must still match an untouched
    // configuration.
    struct Case {
        const char* what;
        void (*change)(MirelConfiguration&);
        bool equal;
    };
    // The two DVS-filter parts differ here: the debug one is ignored by the comparison, the
    // factory one counts although neither is in the member tables. A configuration with
    // filter_clk_enable set therefore does not equal the copy that arrives after a transfer.
    const std::vector<Case> cases{
        {"the debug DVS-filter part", [](MirelConfiguration& c) { c.debug_config.dvs_filter.monitor_tag = 3; }, true},
        {"the factory DVS-filter part",
         [](MirelConfiguration& c) { c.factory_config.dvs_filter.filter_clk_enable = true; }, false},
        {"the DVS filter", [](MirelConfiguration& c) { c.dvs_filter.threashold = 6; }, false},
        {"the readout", [](MirelConfiguration& c) { c.readout.bypass_enable = true; }, false},
        {"a factory timing", [](MirelConfiguration& c) { c.factory_config.cnn_layers[4].leak.macro_read = 2; }, false},
        {"a debug setting", [](MirelConfiguration& c) { c.debug_config.dvs.dig_sensor_test = 1; }, false},
    };
    for (const Case& c : cases) {
        // A fresh configuration per case keeps one change from masking the next.
        MirelConfiguration changed;
        c.change(changed);
        EXPECT_EQ(changed == MirelConfiguration{}, c.equal) << c.what;
        EXPECT_EQ(changed != MirelConfiguration{}, !c.equal) << c.what;
    }
}

// The unlisted parts never travel: what arrives holds the receiver's defaults, and the
// rest of the configuration arrives whole.
TEST(Mirel2bConfiguration, UnlistedDvsFilterPartsStayBehindInJsonAndTheArchive)
{
    MirelConfiguration sent;
    // The values differ from the defaults (monitor_tag 4 against 10), otherwise a part that
    // travelled could not be told from one left behind.
    sent.factory_config.dvs_filter = DvsFilterFactoryConfig{1, 2, 3, true};
    sent.debug_config.dvs_filter = DvsFilterDebugConfig{true, 4};
    sent.dvs_filter.threashold = 700;
    sent.factory_config.dvs.current_out2 = 44;

    const std::string json = kestrum::saveStateToJSON(sent);
    EXPECT_EQ(json.find("clkPulseTiming"), std::string::npos);
    EXPECT_EQ(json.find("monitorTag"), std::string::npos);
    EXPECT_NE(json.find("\"threashold\": 700"), std::string::npos);

    MirelConfiguration viaJson;
    kestrum::loadStateFromJSON(viaJson, json);
    const auto viaBinary = kestrum::deserializeExact<MirelConfiguration>(kestrum::serializeToBuffer(sent));
    for (const MirelConfiguration* received : std::array<const MirelConfiguration*, 2>{&viaJson, &viaBinary}) {
        EXPECT_EQ(received->factory_config.dvs_filter, DvsFilterFactoryConfig{});
        // Compared on its own, since the equality of the enclosing configuration would not notice
        // a difference here.
        EXPECT_EQ(received->debug_config.dvs_filter, DvsFilterDebugConfig{});
        EXPECT_EQ(received->dvs_filter.threashold, 700);
        EXPECT_EQ(received->factory_config.dvs.current_out2, 44);
    }
}
