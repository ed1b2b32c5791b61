// The binder keys the mirel units file when the module is loaded: every key of the mirel
// binder table that the configuration brings, in its key form and no other, and the keys of
// the events' rows beside them (the model's and the nodes' rows come with the chip).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "kestrum/python/Binder.hpp"

namespace {

// The rows of the configuration's part of the mirel binder table.
std::set<std::string> configurationKeys()
{
    std::set<std::string> keys;
    const char* types[] = {"CNNLayerDimensions", "CNNLayerDestination", "CNNLayerConfig", "DVSLayerDestination",
                           "DVSLayerConfig", "ReadoutConfig", "NeuronSetup", "TimingControlSRAM",
                           "CNNLayerFactorySettings", "FactorySettings", "KernelSectionProbePoint",
                           "NeuronProbePoint", "LeakProbePoint", "DVSProbePoint", "ReadoutProbePoint",
                           "ProbePointRouter0", "ProbePointRouter1", "ProbePointRouter2", "ProbePointRouter3",
                           "CNNLayerProbePoints", "BIST", "CNNLayerDebugConfig", "DebugConfig",
                           "MirelConfiguration",
                           // Not a row of its own in the table: bound for the proxies of its holders.
                           "IOShape"};
    for (const char* type : types) {
        keys.insert(std::string("kestrum_bind_local_type_mirel::configuration::") + type);
        keys.insert(std::string("kestrum_bind_remote_type_mirel::configuration::") + type);
    }
    keys.insert("kestrum_bind_free_function_mirel::event::mirelConfigToEvent");
    keys.insert("kestrum_bind_free_function_ \"\\\"mirel::validateConfiguration\\\"\"");
    return keys;
}

} // namespace

TEST(MirelBinder, ConfigurationKeysAreFiledInTheirForms)
{
    const auto filed = kestrum::python::Binder::getInstance().keys();
    std::set<std::string> mirelConfiguration;
    for (const auto& key : filed)
        if (key.find("mirel::configuration::") != std::string::npos || key.find("_mirel::event::mirelConfigToEvent") != std::string::npos ||
            key.find("mirel::validateConfiguration") != std::string::npos)
            mirelConfiguration.insert(key);
    EXPECT_EQ(mirelConfiguration, configurationKeys());
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());
}

TEST(MirelBinder, EventRowsOfTheTableAreFiled)
{
    const auto filed = kestrum::python::Binder::getInstance().keys();
    const std::set<std::string> all(filed.begin(), filed.end());
    for (const char* key : {"kestrum_bind_free_function_ \"\\\"mirel::event::decodeInputEvent\\\"\"",
                            "kestrum_bind_free_function_ \"\\\"mirel::event::decodeOutputEvent\\\"\"",
                            "kestrum_bind_free_function_ \"\\\"mirelEncodeInputInterfaceEvent\\\"\"",
                            "kestrum_bind_local_type_mirel::event::InputEvent",
                            "kestrum_bind_remote_type_mirel::event::InputEvent",
                            "kestrum_bind_local_type_mirel::event::OutputEvent",
                            "kestrum_bind_remote_type_mirel::event::OutputEvent"})
        EXPECT_TRUE(all.count(key)) << key;
}

// The chip's rows: the model and its chip module as proxies, the counters as both, and
// the buffer, type filter and member select as local classes; each in its key form.
TEST(MirelBinder, ModelNodeAndCounterRowsAreFiled)
{
    const auto filed = kestrum::python::Binder::getInstance().keys();
    const std::set<std::string> all(filed.begin(), filed.end());
    for (const char* key : {"kestrum_bind_remote_type_mirel::MirelModel",
                            "kestrum_bind_remote_type_mirelDevKit::TolvaneModule",
                            "kestrum_bind_local_type_graph::nodes::EventCounterSink<mirel::event::OutputEvent>",
                            "kestrum_bind_remote_type_graph::nodes::EventCounterSink<mirel::event::OutputEvent>",
                            "kestrum_bind_local_type_graph::nodes::EventCounterSink<mirel::event::InputEvent>",
                            "kestrum_bind_remote_type_graph::nodes::EventCounterSink<mirel::event::InputEvent>",
                            "kestrum_bind_local_type_graph::nodes::BufferSinkNode<mirel::event::OutputEvent>",
                            "kestrum_bind_local_type_graph::nodes::EventTypeFilterNode<mirel::event::OutputEvent>",
                            "kestrum_bind_local_type_graph::nodes::MemberSelectNode<mirel::event::OutputEvent>"})
        EXPECT_TRUE(all.count(key)) << key;
    EXPECT_FALSE(all.count("kestrum_bind_local_type_mirel::MirelModel")) << "the model exists only inside a board";
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());
}

// The boards' proxies: the test board's driver under its key of the "<>" form, the dev kit
// and its board wrapper; none of them is a local class.
TEST(MirelBinder, BoardRowsAreFiledAsProxiesOnly)
{
    const auto filed = kestrum::python::Binder::getInstance().keys();
    const std::set<std::string> all(filed.begin(), filed.end());
    for (const char* type : {"mirelDevKit::TestboardDriver<>", "mirelDevKit::MirelDevKitWrapper",
                             "mirelDevKit::MirelDevKit", "mirelDevKit::TolvaneModule"}) {
        EXPECT_TRUE(all.count(std::string("kestrum_bind_remote_type_") + type)) << type;
        EXPECT_FALSE(all.count(std::string("kestrum_bind_local_type_") + type)) << type;
    }
    EXPECT_FALSE(all.count("kestrum_bind_remote_type_mirelDevKit::TestboardDriver"));
}
