// The mirel2 configuration records: reflected order, what the whole configuration
// compares, and its binary and JSON forms. What every CNN chip's records share runs as a
// typed suite (tests/families/cnn/CnnConfigurationTest.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CnnTestSupport.hpp"
#include "Mirel2Configurations.hpp"
#include "TestBytes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "mirel2/Mirel2ConfigurationTypes.hpp"

using namespace mirel2::configuration;

namespace {

using cnn::memberNames;

template <class T>
Bytes bytesOf(const T& value)
{
    return kestrum::serializeToBuffer(value);
}

} // namespace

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

// The whole configuration compares its layers and its DVS layer (tests/families/cnn):
// not the readout, the factory or the debug settings.
TEST(Mirel2Configuration, EqualityLeavesOutTheReadoutFactoryAndDebugSettings)
{
    const MirelConfiguration base;
    const std::vector<std::pair<const char*, std::function<void(MirelConfiguration&)>>> kept = {
        {"readout threshold", [](auto& c) { c.readout.threshold = 9; }},
        {"factory field", [](auto& c) { c.factory_config.neurons[2].reset_delay = 1; }},
        {"debug field", [](auto& c) { c.debug_config.dvs.test_enable = true; }},
    };
    for (const auto& [what, change] : kept) {
        MirelConfiguration other;
        change(other);
        EXPECT_TRUE(other == base) << what;
    }
}

// The shared records' forms are every CNN chip's (tests/families/cnn).
TEST(Mirel2Configuration, BinaryFormIsTheMembersInTableOrder)
{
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
