// The binder keys the fennic units file when the module is loaded, against the family's
// whole binder table and the dev kit's two rows: every filed fennic key is a row in its
// exact form, and every row is filed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrum/python/Binder.hpp"

namespace {

std::string quotedFunction(const std::string& name)
{
    return "kestrum_bind_free_function_ \"\\\"" + name + "\\\"\"";
}

// The table in filing order.
std::vector<std::string> fennicTable()
{
    std::vector<std::string> keys{quotedFunction("fennic::event::decodeInputEvent"),
                                  quotedFunction("fennic::event::decodeOutputEvent")};
    for (const char* variant : {"InputEvent", "OutputEvent", "Measurement"}) {
        keys.push_back(std::string("kestrum_bind_local_type_fennic::event::") + variant);
        keys.push_back(std::string("kestrum_bind_remote_type_fennic::event::") + variant);
    }
    for (const char* type :
         {"CNNLayerDimensions", "CNNLayerDestination", "CNNLayerConfig", "DVSLayerDestination", "DVSLayerConfig",
          "ReadoutConfig", "NeuronSetup", "TimingControlSRAM", "CNNLayerFactorySettings", "FactorySettings",
          "KernelSectionProbePoint", "NeuronProbePoint", "LeakProbePoint", "DVSProbePoint", "ReadoutProbePoint",
          "ProbePointRouter0", "ProbePointRouter1", "ProbePointRouter2", "ProbePointRouter3", "CNNLayerProbePoints",
          "BIST", "CNNLayerDebugConfig", "DebugConfig", "FennicConfiguration"}) {
        keys.push_back(std::string("kestrum_bind_local_type_fennic::configuration::") + type);
        keys.push_back(std::string("kestrum_bind_remote_type_fennic::configuration::") + type);
    }
    const std::string local = "kestrum_bind_local_type_graph::nodes::";
    const std::string remote = "kestrum_bind_remote_type_graph::nodes::";
    keys.insert(keys.end(), {
                                "kestrum_bind_remote_type_fennic::FennicModel",
                                remote + "BasicSourceNode<fennic::event::OutputEvent>",
                                remote + "BasicSinkNode<fennic::event::InputEvent>",
                                local + "BufferSinkNode<fennic::event::OutputEvent>",
                                local + "EventCounterSink<fennic::event::OutputEvent>",
                                remote + "EventCounterSink<fennic::event::OutputEvent>",
                                local + "EventCounterSink<fennic::event::InputEvent>",
                                remote + "EventCounterSink<fennic::event::InputEvent>",
                                local + "EventTypeFilterNode<fennic::event::OutputEvent>",
                                local + "MemberSelectNode<fennic::event::OutputEvent>",
                                "kestrum_bind_free_function_fennic::event::fennicConfigToEvent",
                                quotedFunction("fennicEncodeInputInterfaceEvent"),
                                quotedFunction("fennic::validateConfiguration"),
                            });
    return keys;
}

// The dev kit's proxies, filed by the kit's own unit.
const std::vector<std::string> kitKeys{"kestrum_bind_remote_type_fennicDevKit::TolvaneModule",
                                       "kestrum_bind_remote_type_fennicDevKit::FennicDevKit"};

// Bound beside the table for the proxies of the records that hold it, as mirel's is.
const std::set<std::string> extraKeys{"kestrum_bind_local_type_fennic::configuration::IOShape",
                                      "kestrum_bind_remote_type_fennic::configuration::IOShape"};

TEST(FennicBinder, FiledKeysAreRowsOfTheTableAndBuiltRowsAreFiled)
{
    const auto table = fennicTable();
    ASSERT_EQ(table.size(), 69u);
    const std::set<std::string> rows(table.begin(), table.end());
    ASSERT_EQ(rows.size(), 69u);

    const auto filed = kestrum::python::Binder::getInstance().keys();
    const std::set<std::string> all(filed.begin(), filed.end());
    const std::set<std::string> kit(kitKeys.begin(), kitKeys.end());
    for (const auto& key : all)
        if (key.find("fennic") != std::string::npos)
            EXPECT_TRUE(rows.count(key) || kit.count(key) || extraKeys.count(key)) << "not a row: " << key;
    for (const auto& key : extraKeys) EXPECT_TRUE(all.count(key)) << key << " not filed";
    for (std::size_t row = 1; row <= table.size(); ++row)
        EXPECT_TRUE(all.count(table[row - 1])) << "row " << row << " not filed";
    for (const auto& key : kitKeys) EXPECT_TRUE(all.count(key)) << key << " not filed";
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());
}

} // namespace
