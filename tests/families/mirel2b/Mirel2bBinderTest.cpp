// The binder keys the mirel2b units file when the module is loaded, and the identities
// the board's proxies record for what its methods pass.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrum/meta/TypeInfo.hpp"
#include "kestrum/meta/TypeName.hpp"
#include "kestrum/python/Binder.hpp"
#include "mirel2b/Mirel2bBoardTypes.hpp"

TEST(Mirel2bBinder, KeysAreFiledInTheirFormsOnceEach)
{
    std::set<std::string> expected;
    // A free function's key holds a space, then its name in escaped quotes inside plain ones, so
    // validateConfiguration ends in \"mirel2b::validateConfiguration\"" after the opening quote.
    const auto quoted = [](const std::string& name) { return "kestrum_bind_free_function_ \"\\\"" + name + "\\\"\""; };
    for (const char* name :
         {"mirel2b::event::decodeContextSensitiveEventAsReadoutEvent", "mirel2b::event::decodeContextSensitiveEvent",
          "mirel2b::event::decodeOutputEvent", "mirel2b::event::encodeInputInterfaceEvents",
          "mirel2b::event::decodeInputInterfaceEvents", "mirel2b::event::mirelConfigurationToEvent",
          "mirel2b::event::assembleRequestToMatchEvents", "mirel2b::validateConfiguration"})
        expected.insert(quoted(name));
    // For types filed in two forms, one key for the local class and one for the remote proxy.
    // Types filed in a single form are inserted directly further down.
    const auto both = [&](const std::string& name) {
        expected.insert("kestrum_bind_local_type_" + name);
        expected.insert("kestrum_bind_remote_type_" + name);
    };
    both("mirel2b::event::InputEvent");
    both("mirel2b::event::OutputEvent");
    for (const char* record :
         {"DvsFilterDebugConfig", "DvsFilterConfig", "DvsFilterFactoryConfig", "IOShape", "CnnLayerDimensions",
          "CnnLayerDestination", "CnnLayerConfig", "DvsLayerDestination", "DvsLayerConfig", "ReadoutConfig",
          "NeuronConfig", "TimingControlSRAM", "CnnLayerFactoryConfig", "DvsCoreFactoryConfig", "FactoryConfig",
          "DvsDebugConfig", "IIDebugConfig", "CnnLayerDebugConfig", "ReadoutDebugConfig", "DebugConfig",
          "MirelConfiguration"})
        both(std::string("mirel2b::configuration::") + record);
    expected.insert("kestrum_bind_remote_type_mirel2b::Mirel2bModel");
    expected.insert("kestrum_bind_local_type_graph::nodes::BufferSinkNode<mirel2b::event::OutputEvent>");
    both("graph::nodes::EventCounterSink<mirel2b::event::OutputEvent>");
    both("graph::nodes::EventCounterSink<mirel2b::event::InputEvent>");
    expected.insert("kestrum_bind_local_type_graph::nodes::EventTypeFilterNode<mirel2b::event::OutputEvent>");
    expected.insert("kestrum_bind_local_type_graph::nodes::MemberSelectNode<mirel2b::event::OutputEvent>");
    // 8 functions, 2 * 2 event variants, 2 * 21 configuration records, the model, the buffer sink,
    // 2 * 2 counter sinks and 2 further nodes make 62. Since this is a set, a name listed twice
    // would lower the count.
    ASSERT_EQ(expected.size(), 62u);
    // The test board's two proxies.
    expected.insert("kestrum_bind_remote_type_mirel2bTestboard::Mirel2bTestboard");
    expected.insert("kestrum_bind_remote_type_mirel2bTestboard::TolvaneModule");

    std::set<std::string> filed;
    std::vector<std::string> records;
    // The binder is one instance for the whole test program, so keys that do not mention mirel2b
    // are passed over.
    for (const auto& key : kestrum::python::Binder::getInstance().keys()) {
        // Fixtures and the emulated chip's handle are test and emulation classes, not the family's.
        if (key.find("mirel2b") == std::string::npos || key.find("fixture") != std::string::npos ||
            key.find("emulated") != std::string::npos)
            continue;
        // The event records' own local classes, which their lists file beside the variants.
        if (key.rfind("kestrum_bind_local_type_mirel2b::event::", 0) == 0 && key.find("Event>") == std::string::npos &&
            !expected.count(key)) {
            // InputEvent and OutputEvent share this prefix but are expected, so they do not come
            // here. A local key with "Event>" in it is not set aside either and shows up as extra
            // unless it is expected.
            records.push_back(key);
            continue;
        }
        filed.insert(key);
    }
    // Both differences are gathered as text, so a failure prints the keys concerned and not just
    // two sizes.
    std::string missing, extra;
    for (const auto& key : expected)
        if (!filed.count(key)) missing += key + "\n";
    for (const auto& key : filed)
        if (!expected.count(key)) extra += key + "\n";
    EXPECT_EQ(missing, "");
    EXPECT_EQ(extra, "");
    // The two variants hold 14 and 16 records with DvsEvent in both, which leaves 29 classes.
    // records is a vector, so a key met twice would raise the count.
    EXPECT_EQ(records.size(), 14u + 16u - 1u) << "one class per record, DvsEvent once";
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());
}

TEST(Mirel2bIdentities, ReferencesAndBatchesOfTheBoardsMethods)
{
    using kestrum::traits::getTypeInfo;
    const auto model = getTypeInfo<mirel2b::Mirel2bModel&>();
    EXPECT_EQ(model.meta, 0x101400u);
    EXPECT_EQ(model.name, std::string(typeName<mirel2b::Mirel2bModel&>()));
    // Value and reference differ in meta as well: 0x180100 for the value, 0x101400 for the
    // reference.
    EXPECT_NE(model, getTypeInfo<mirel2b::Mirel2bModel>()) << "a reference is its own identity";
    EXPECT_EQ(getTypeInfo<mirel2b::Mirel2bModel>().meta, 0x180100u);

    const auto batch = getTypeInfo<std::vector<mirel2b::event::OutputEvent>>();
    EXPECT_EQ(batch.meta, 0x180100u);
    EXPECT_EQ(batch.name, std::string(typeName<std::vector<mirel2b::event::OutputEvent>>()));
    // The batch's name spells out the records its variant can hold, so adding or renaming a record
    // changes the name of the batch type too.
    EXPECT_NE(batch.name.find("mirel2b::event::FilterValuePrevious"), std::string::npos);

    // The three writes: the module's (const reference), the model's (reference), the source node's (value).
    using Inputs = std::vector<mirel2b::event::InputEvent>;
    // FunctionParams keeps const and reference in its arguments, so the same vector passed in two
    // ways gives two identities. The third differs in its element type as well.
    const auto module = getTypeInfo<kestrum::FunctionParams<const Inputs&>>();
    const auto modelWrite = getTypeInfo<kestrum::FunctionParams<Inputs&>>();
    const auto sourceWrite = getTypeInfo<kestrum::FunctionParams<std::vector<mirel2b::event::OutputEvent>>>();
    EXPECT_NE(module, modelWrite);
    EXPECT_NE(module, sourceWrite);
    // The parameter is a reference, but FunctionParams itself is a plain class type, so its meta
    // is that of a value.
    EXPECT_EQ(module.meta, 0x180100u);
    EXPECT_EQ(getTypeInfo<mirel2b::Mirel2bModel::SourceNode&>().meta, 0x101400u);

    const auto debug = getTypeInfo<mirel2b::configuration::DebugConfig>();
    EXPECT_EQ(debug.name, "mirel2b::configuration::DebugConfig");
}
