// The binder keys the fennic configuration's units file when the module is loaded: every
// key of its rows in its key form and no other.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kestrum/python/Binder.hpp"

TEST(FennicBinder, ConfigurationKeysAreFiledInTheirForms)
{
    std::set<std::string> expected;
    const char* types[] = {"CNNLayerDimensions", "CNNLayerDestination", "CNNLayerConfig", "DVSLayerDestination",
                           "DVSLayerConfig", "ReadoutConfig", "NeuronSetup", "TimingControlSRAM",
                           "CNNLayerFactorySettings", "FactorySettings", "KernelSectionProbePoint",
                           "NeuronProbePoint", "LeakProbePoint", "DVSProbePoint", "ReadoutProbePoint",
                           "ProbePointRouter0", "ProbePointRouter1", "ProbePointRouter2", "ProbePointRouter3",
                           "CNNLayerProbePoints", "BIST", "CNNLayerDebugConfig", "DebugConfig",
                           "FennicConfiguration",
                           // Bound for the proxies of the records that hold it, as mirel's is.
                           "IOShape"};
    for (const char* type : types) {
        expected.insert(std::string("kestrum_bind_local_type_fennic::configuration::") + type);
        expected.insert(std::string("kestrum_bind_remote_type_fennic::configuration::") + type);
    }
    expected.insert("kestrum_bind_free_function_ \"\\\"fennic::validateConfiguration\\\"\"");
    expected.insert("kestrum_bind_free_function_fennic::event::fennicConfigToEvent");
    std::set<std::string> filed;
    for (const auto& key : kestrum::python::Binder::getInstance().keys())
        if (key.find("fennic::configuration::") != std::string::npos ||
            key.find("fennic::validateConfiguration") != std::string::npos ||
            key.find("fennicConfigToEvent") != std::string::npos)
            filed.insert(key);
    EXPECT_EQ(filed, expected);
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());
}
