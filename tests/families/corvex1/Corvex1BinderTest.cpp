// The binder keys the corvex1 units file when the module is loaded, against the family's
// whole binder table: every filed corvex1 key is a row of the table in its exact form
// (the events' records and the FPGA module kind have none), and every row is filed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrum/python/Binder.hpp"

namespace {

// The table in filing order.
std::vector<std::string> corvex1Table()
{
    std::vector<std::string> keys;
    const auto both = [&keys](const std::string& type) {
        keys.push_back("kestrum_bind_local_type_" + type);
        keys.push_back("kestrum_bind_remote_type_" + type);
    };
    for (const char* type : {"Corvex1Synapse", "Corvex1Destination", "Corvex1Neuron", "Corvex1Event",
                             "Corvex1Parameter", "Corvex1ParameterGroup", "Corvex1Core", "Corvex1Chip",
                             "Corvex1Configuration", "FpgaSpikeEvent"})
        both(std::string("corvex1::") + type);
    for (const char* type : {"Corvex1Model", "Corvex1Interface", "Corvex1PoissonGen", "Corvex1FpgaSpikeGen"})
        keys.push_back(std::string("kestrum_bind_remote_type_corvex1::") + type);
    keys.push_back("kestrum_bind_local_type_graph::nodes::BufferSinkNode<corvex1::Corvex1Event>");
    keys.push_back("kestrum_bind_local_type_graph::nodes::Corvex1NeuronSelectNode<corvex1::Corvex1Event>");
    both("corvex1::Corvex1SynType");
    return keys;
}

// The test build's event source and counter.
const std::set<std::string> fixtureKeys{
    "kestrum_bind_local_type_fixture::EventSource<corvex1::Corvex1Event>",
    "kestrum_bind_local_type_graph::nodes::EventCounterSink<corvex1::Corvex1Event>",
    "kestrum_bind_remote_type_graph::nodes::EventCounterSink<corvex1::Corvex1Event>"};

TEST(Corvex1Binder, FiledKeysAreRowsOfTheTableAndEveryRowIsFiled)
{
    const auto table = corvex1Table();
    ASSERT_EQ(table.size(), 28u);
    const std::set<std::string> rows(table.begin(), table.end());
    ASSERT_EQ(rows.size(), 28u);

    const auto filed = kestrum::python::Binder::getInstance().keys();
    const std::set<std::string> all(filed.begin(), filed.end());
    for (const auto& key : all)
        // The emulated board's handle belongs to the private emulation submodule.
        if (key.find("corvex1") != std::string::npos && !fixtureKeys.count(key) &&
            key.find("corvex1::emulated::") == std::string::npos)
            EXPECT_TRUE(rows.count(key)) << "not a row: " << key;
    for (std::size_t row = 1; row <= table.size(); ++row)
        EXPECT_TRUE(all.count(table[row - 1])) << "row " << row << " not filed";
    EXPECT_FALSE(all.count("kestrum_bind_local_type_corvex1::Spike"));
    EXPECT_FALSE(all.count("kestrum_bind_local_type_corvex1::FpgaModuleType"));
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());
}

} // namespace
