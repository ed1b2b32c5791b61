// Mirel2b event records and variants: descriptions, equality over every member, the
// records without either, reflected names, variant order and the wire form of a batch.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kestrum/JsonState.hpp"
#include "kestrum/Serialization.hpp"
#include "kestrum/TypeInfo.hpp"
#include "mirel2b/Mirel2bEventTypes.hpp"

using namespace mirel2b::event;

namespace {

template <class T>
std::vector<std::string> memberNames()
{
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) { names.emplace_back(row.name); });
    return names;
}

// Every member of a record with equality takes part in it: changing any one member,
// whatever its type, makes the copy unequal.
template <class T>
void checkEqualityOverEveryMember()
{
    const T record{};
    EXPECT_TRUE(record == T{}) << typeName<T>();
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
        T changed = record;
        auto& field = row.ref(changed);
        using M = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<M, bool>) field = !field;
        else field = static_cast<M>(field + 1);
        EXPECT_FALSE(changed == record) << typeName<T>() << "." << row.name;
    });
}

template <class... E>
void checkEveryRecord(const std::variant<E...>*)
{
    (
        [] {
            if constexpr (kestrum::getNumMemberFunctions<E>() > 0) checkEqualityOverEveryMember<E>();
        }(),
        ...);
}

// Records with their two methods, and records with none; anything else fails.
template <class... Entries>
void countMethodTables(kestrum::TypeList<Entries...>, std::size_t& with, std::size_t& without)
{
    const auto count = [&](std::size_t methods, std::string_view name) {
        if (methods == 0) ++without;
        else if (methods == 2) ++with;
        else ADD_FAILURE() << name << " has " << methods << " methods";
    };
    (count(kestrum::getNumMemberFunctions<typename Entries::Type>(), typeName<typename Entries::Type>()), ...);
}

template <class T>
std::string description(const T& variant)
{
    return std::visit(
        [](const auto& event) -> std::string {
            if constexpr (requires { event.getDescription(); }) return event.getDescription();
            else return "no description";
        },
        variant);
}

} // namespace

TEST(Mirel2bEvents, DescriptionsWriteEveryMemberAsANumberXBeforeY)
{
    const std::vector<std::pair<OutputEvent, std::string>> outputs{
        {Spike{}, "Spike event layer 0, feature 0, x 0, y 0, timestamp 0"},
        {Spike{3, 17, 5, 9, 1000}, "Spike event layer 3, feature 17, x 9, y 5, timestamp 1000"},
        {DvsEvent{true, 2, 65, 4294967295}, "DvsEvent event p 1, x 65, y 2, timestamp 4294967295"},
        {InputInterfaceEvent{7, false}, "InputInterfaceEvent event value 7, msp 0"},
        {S2PMonitorEvent{9}, "S2PMonitorEvent event value 9"},
        {NeuronValue{1, true, -1}, "NeuronValue event monitorTag 1, kill 1, neuronState -1"},
        {BiasValue{2, false, -32768}, "BiasValue event monitorTag 2, kill 0, bias -32768"},
        {WeightValue{3, true, -3}, "WeightValue event monitorTag 3, kill 1, weight -3"},
        {RegisterValue{1, 2, 3, 65535}, "RegisterValue event layer 1, type 2, index 3, data 65535"},
        {MemoryValue{1, 2, 3, 4, 5}, "MemoryValue event dataSel 1, id 2, layer 3, address 4, data 5"},
        {ReadoutValue{4294967295}, "ReadoutValue event value 4294967295"},
        {ContextSensitiveEvent{21}, "ContextSensitiveEvent event value 21"},
    };
    for (const auto& [event, text] : outputs) EXPECT_EQ(description(event), text);
    const std::vector<std::pair<InputEvent, std::string>> inputs{
        {RouterEvent{1, 2, 3, 4}, "Router event layer 1, feature 2, x 4, y 3"},
        {KillSensorPixel{5, 6}, "KillSensorPixel event x 6, y 5"},
        {ResetSensorPixel{5, 6}, "ResetSensorPixel event x 6, y 5"},
        {WriteNeuronValue{1, 70000, true, -5}, "WriteNeuronValue event layer 1, address 70000, kill 1, neuronState -5"},
        {ReadNeuronValue{2, 3, 4}, "ReadNeuronValue event layer 2, address 3, monitorTag 4"},
        {WriteWeightValue{1, 2, false, -128}, "WriteWeightValue event layer 1, address 2, kill 0, weight -128"},
        {ReadWeightValue{1, 2, 255}, "ReadWeightValue event layer 1, address 2, monitorTag 255"},
        {WriteBiasValue{1, 2, true, -32768}, "WriteBiasValue event layer 1, address 2, kill 1, bias -32768"},
        {ReadBiasValue{1, 2, 3}, "ReadBiasValue event layer 1, address 2, monitorTag 3"},
        {WriteRegisterValue{12, 0, 14, 64}, "WriteRegisterValue event layer 12, type 0, index 14, data 64"},
        {ReadRegisterValue{1, 2, 3}, "ReadRegisterValue event layer 1, type 2, index 3"},
        {WriteMemoryValue{1, 2, 3, 1, 8191, 511},
         "WriteMemoryValue event dataSel 1, id 2, layer 3, type 1, address 8191, data 511"},
        {ReadMemoryValue{1, 2, 3, 1, 8191}, "ReadMemoryValue event dataSel 1, id 2, layer 3, type 1, address 8191"},
    };
    for (const auto& [event, text] : inputs) EXPECT_EQ(description(event), text);
}

TEST(Mirel2bEvents, TwentyFourRecordsCompareOnEveryMemberAndTheFilterRecordsHaveNoMethods)
{
    checkEveryRecord(static_cast<const OutputEvent*>(nullptr));
    checkEveryRecord(static_cast<const InputEvent*>(nullptr));
    std::size_t withMethods = 0, without = 0;
    countMethodTables(KESTRUM_TYPE_LIST(MIREL2B_EVENT_RECORDS){}, withMethods, without);
    EXPECT_EQ(withMethods, 24u);
    EXPECT_EQ(without, 5u);
    static_assert(kestrum::getNumMemberFunctions<FilterDvsEvent>() == 0 &&
                  kestrum::getNumMemberFunctions<FilterValueCurrent>() == 0 &&
                  kestrum::getNumMemberFunctions<FilterValuePrevious>() == 0 &&
                  kestrum::getNumMemberFunctions<WriteFilterValue>() == 0 &&
                  kestrum::getNumMemberFunctions<ReadFilterValue>() == 0);
}

TEST(Mirel2bEvents, ReflectedNamesAndVariantOrder)
{
    EXPECT_EQ(memberNames<Spike>(), (std::vector<std::string>{"layer", "feature", "y", "x", "timestamp"}));
    EXPECT_EQ(memberNames<MemoryValue>(), (std::vector<std::string>{"dataSel", "id", "layer", "address", "data"}));
    EXPECT_EQ(memberNames<FilterValueCurrent>(), std::vector<std::string>{"counterData"});
    EXPECT_EQ(memberNames<FilterDvsEvent>(), (std::vector<std::string>{"x", "y", "p"}));
    EXPECT_EQ(memberNames<WriteNeuronValue>(), (std::vector<std::string>{"layer", "address", "kill", "neuron_state"}));
    EXPECT_EQ(memberNames<ReadBiasValue>(), (std::vector<std::string>{"layer", "address", "monitor_tag"}));
    EXPECT_EQ(memberNames<KillSensorPixel>(), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(memberNames<WriteFilterValue>(), (std::vector<std::string>{"x", "y", "data"}));
    EXPECT_EQ(kestrum::registeredName<WriteFilterValue>(), "mirel2b::event::WriteFilterValue");
    EXPECT_EQ(kestrum::registeredName<OutputEvent>(), "mirel2b::event::OutputEvent");

    static_assert(std::variant_size_v<OutputEvent> == 14 && std::variant_size_v<InputEvent> == 16);
    // One DvsEvent, at index 1 of both.
    EXPECT_EQ(OutputEvent(DvsEvent{}).index(), 1u);
    EXPECT_EQ(InputEvent(DvsEvent{}).index(), 1u);
    EXPECT_EQ(OutputEvent(ContextSensitiveEvent{}).index(), 10u);
    EXPECT_EQ(OutputEvent(FilterValuePrevious{}).index(), 13u);
    EXPECT_EQ(InputEvent(WriteRegisterValue{}).index(), 10u);
    EXPECT_EQ(InputEvent(ReadMemoryValue{}).index(), 13u);
    EXPECT_EQ(InputEvent(ReadFilterValue{}).index(), 15u);
}

TEST(Mirel2bEvents, ABatchIsItsCountThenIndexAndMembersOfEachEvent)
{
    const std::vector<OutputEvent> outputs{FilterDvsEvent{1, 2, true}, FilterValueCurrent{0xBEEF}};
    const std::vector<std::uint8_t> expected{2, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 1, 2, 1, 12, 0, 0, 0, 0xEF, 0xBE};
    EXPECT_EQ(kestrum::serializeToBuffer(outputs), expected);
    const auto back = kestrum::deserializeExact<std::vector<OutputEvent>>(expected);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::get<FilterDvsEvent>(back[0]).y, 2);
    EXPECT_EQ(std::get<FilterValueCurrent>(back[1]).counterData, 0xBEEF);

    std::vector<std::uint8_t> badIndex = kestrum::serializeToBuffer(std::vector<InputEvent>{ReadFilterValue{1, 2}});
    badIndex[8] = 16;
    try {
        kestrum::deserializeExact<std::vector<InputEvent>>(badIndex);
        ADD_FAILURE() << "index 16 taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid 'index' selector when deserializing std::variant");
    }
}

TEST(Mirel2bEvents, JsonKeysAreTheReflectedNames)
{
    NeuronValue value{2, true, -5};
    EXPECT_EQ(kestrum::saveStateToJSON(value), "{\n    \"value0\": {\n        \"monitor_tag\": 2,\n        \"kill\": true,\n"
                                               "        \"neuron_state\": -5\n    }\n}");
    FilterValuePrevious counter{};
    kestrum::loadStateFromJSON(counter, R"({"value0": {"counterData": 65535}})");
    EXPECT_EQ(counter.counterData, 65535);
}
