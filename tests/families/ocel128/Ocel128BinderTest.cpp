// The binder keys the ocel128 units file when the module is loaded: every key in its
// form and no other.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kestrum/python/Binder.hpp"

// Writes out the expected binder keys group by group, then gathers the keys that the process-wide
// Binder holds for ocel128 and compares the two as sets, so a missing key and a surplus one both
// fail. Free functions are filed under a quoted name, types under an unquoted name with a local or
// a remote prefix. A type that is filed both ways needs an entry for each. Adding, removing or
// renaming a binding therefore means changing the matching list here too.
TEST(Ocel128Binder, KeysAreFiledInTheirForms)
{
    std::set<std::string> expected;
    // The quotes and backslashes are part of the key itself: validateConfiguration is filed as
    // kestrum_bind_free_function_ "\"ocel128::validateConfiguration\"", with a space after the
    // prefix.
    const auto quoted = [](const std::string& name) { return "kestrum_bind_free_function_ \"\\\"" + name + "\\\"\""; };
    for (const char* name : {"ocel128::event::encodeInputInterfaceEvent", "ocel128::event::decodeInputEvent",
                             "ocel128::event::decodeDvsEvent", "ocel128::event::decodeFilterValueEvent",
                             "ocel128::event::decodeRegisterValueEvent", "ocel128ConfigurationToEvent",
                             "ocel128EncodeInputInterfaceEvent", "ocel128::validateConfiguration"})
        expected.insert(quoted(name));
    for (const char* variant : {"InputEvent", "OutputEvent"}) {
        expected.insert(std::string("kestrum_bind_local_type_ocel128::event::") + variant);
        expected.insert(std::string("kestrum_bind_remote_type_ocel128::event::") + variant);
    }
    // Unlike the two variants above, the single event records are expected under the local prefix
    // only.
    for (const char* record : {"WriteRegisterValue", "ReadRegisterValue", "KillSensorPixel", "ResetSensorPixel",
                               "WriteFilterValue", "ReadFilterValue", "DvsEvent", "FilterValueCurrent",
                               "FilterValuePrevious", "RegisterValue"})
        expected.insert(std::string("kestrum_bind_local_type_ocel128::event::") + record);
    for (const char* record : {"DvsLayerConfig", "DvsFilterConfig", "DvsCoreFactoryConfig", "DvsFilterFactoryConfig",
                               "FactoryConfig", "DvsDebugConfig", "FilterDebugConfig", "DebugConfig",
                               "Ocel128Configuration"}) {
        expected.insert(std::string("kestrum_bind_local_type_ocel128::configuration::") + record);
        expected.insert(std::string("kestrum_bind_remote_type_ocel128::configuration::") + record);
    }
    expected.insert("kestrum_bind_remote_type_ocel128::Ocel128Model");
    expected.insert("kestrum_bind_remote_type_ocel128Testboard::TolvaneModule");
    expected.insert("kestrum_bind_remote_type_ocel128Testboard::Ocel128Testboard");
    // A plain if reads this name, so it needs a value in builds without the emulated sensor too.
    if (OCEL128_EMULATED_SENSOR) expected.insert("kestrum_bind_local_type_ocel128::emulated::ChipHandle");
    for (const char* node : {"BufferSinkNode<ocel128::event::OutputEvent>", "EventCounterSink<ocel128::event::OutputEvent>",
                             "EventCounterSink<ocel128::event::InputEvent>",
                             "EventTypeFilterNode<ocel128::event::OutputEvent>",
                             "MemberSelectNode<ocel128::event::OutputEvent>"})
        expected.insert(std::string("kestrum_bind_local_type_graph::nodes::") + node);
    for (const char* counter : {"EventCounterSink<ocel128::event::OutputEvent>", "EventCounterSink<ocel128::event::InputEvent>"})
        expected.insert(std::string("kestrum_bind_remote_type_graph::nodes::") + counter);

    std::set<std::string> filed;
    // The Binder is shared by all units in the process, so keys are picked by substring. That also
    // catches the testboard types and the graph nodes instantiated on ocel128 events, while the
    // test build's own fixture keys are left out.
    for (const auto& key : kestrum::python::Binder::getInstance().keys())
        if (key.find("ocel128") != std::string::npos && key.find("fixture") == std::string::npos) filed.insert(key);
    EXPECT_EQ(filed, expected);
    // This list is not narrowed to ocel128: a registration error recorded by another unit fails
    // the test as well.
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());
}
