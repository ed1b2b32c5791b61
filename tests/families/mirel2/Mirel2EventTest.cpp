// Mirel2 event records and variants: descriptions, equality, and their JSON and binary
// forms, checked for every record of the family's list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "TestBytes.hpp"
#include "kestrum/JsonState.hpp"
#include "kestrum/Serialization.hpp"
#include "kestrum/TypeInfo.hpp"
#include "mirel2/Mirel2EventTypes.hpp"

using namespace mirel2::event;

namespace {

template <class T>
std::string description(const T& variant)
{
    return std::visit([](const auto& event) { return event.getDescription(); }, variant);
}

// Every member set to a value of its own that is not its default: member i gets i + 1
// (negated for signed members), bools true, doubles i + 0.5.
template <class T>
T distinctValues()
{
    T record{};
    kestrum::forEachIndexed(kestrum::MetaHolder<T>::members, [&](const auto& row, auto index) {
        auto& field = row.ref(record);
        using M = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<M, bool>) field = true;
        else if constexpr (std::is_floating_point_v<M>) field = static_cast<M>(index() + 0.5);
        else if constexpr (std::is_signed_v<M>) field = static_cast<M>(-static_cast<int>(index() + 1));
        else field = static_cast<M>(index() + 1);
    });
    return record;
}

// Member-wise, so that the measurement records (which have no equality) compare too.
template <class T>
bool sameMembers(const T& a, const T& b)
{
    bool same = true;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) { same = same && row.ref(a) == row.ref(b); });
    return same;
}

template <class T>
void checkRecord(const char* name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(kestrum::registeredName<T>(), name);
    EXPECT_EQ(kestrum::shownTypeText<T>(), name);
    const T record = distinctValues<T>();

    const T viaBinary = kestrum::deserializeExact<T>(kestrum::serializeToBuffer(record));
    EXPECT_TRUE(sameMembers(viaBinary, record));

    T viaJson{};
    kestrum::loadStateFromJSON(viaJson, kestrum::saveStateToJSON(record));
    EXPECT_TRUE(sameMembers(viaJson, record));

    if constexpr (kestrum::getNumMemberFunctions<T>() > 0) {
        // Every member takes part in equality.
        EXPECT_TRUE(record == viaBinary);
        kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
            T changed = record;
            auto& field = row.ref(changed);
            using M = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<M, bool>) field = !field;
            else field = static_cast<M>(field + 1);
            EXPECT_FALSE(changed == record) << row.name;
        });
    }
}

} // namespace

TEST(Mirel2Events, EveryRecordKeepsEveryMemberThroughBinaryAndJsonAndComparesOnAllOfThem)
{
#define MIREL2_CHECK_RECORD(BINDING, T) checkRecord<T>(#T);
    MIREL2_EVENT_RECORDS(MIREL2_CHECK_RECORD)
#undef MIREL2_CHECK_RECORD
}

TEST(Mirel2Events, OutputEventsDescribeThemselves)
{
    const std::vector<std::pair<OutputEvent, std::string>> cases = {
        {OutputEvent{}, "Spike event layer 0, feature 0, x 0, y 0, timestamp 0"},
        {Spike{1, 2, 3, 4, 4294967295u}, "Spike event layer 1, feature 2, x 4, y 3, timestamp 4294967295"},
        {DvsEvent{true, 3, 4, 7}, "DvsEvent event p 1, x 4, y 3, timestamp 7"},
        {InputInterfaceEvent{7, true}, "InputInterfaceEvent event value 7, msp 1"},
        {S2PMonitorEvent{0x54321}, "S2PMonitorEvent event value 344865"},
        {NeuronValue{5, true, -32768}, "NeuronValue event monitorTag 5, kill 1, neuronState -32768"},
        {BiasValue{31, false, -300}, "BiasValue event monitorTag 31, kill 0, bias -300"},
        {WeightValue{9, true, -1}, "WeightValue event monitorTag 9, kill 1, weight -1"},
        {RegisterValue{2, 1, 14, 255}, "RegisterValue event layer 2, type 1, index 14, data 255"},
        {MemoryValue{1, 2, 3, 0x1234, 0x1CD},
         "MemoryValue event dataSel 1, id 2, layer 3, address 4660, data 461"},
        {ReadoutValue{4294967295u}, "ReadoutValue event value 4294967295"},
        {ContextSensitiveEvent{0x12345}, "ContextSensitiveEvent event value 74565"},
    };
    for (const auto& [event, text] : cases) EXPECT_EQ(description(event), text);
}

TEST(Mirel2Events, InputEventsDescribeThemselves)
{
    const std::vector<std::pair<InputEvent, std::string>> cases = {
        {InputEvent{}, "Router event layer 0, feature 0, x 0, y 0"},
        {RouterEvent{1, 2, 4, 3}, "Router event layer 1, feature 2, x 3, y 4"},
        {DvsEvent{false, 200, 100, 0}, "DvsEvent event p 0, x 100, y 200, timestamp 0"},
        {KillSensorPixel{5, 6}, "KillSensorPixel event x 6, y 5"},
        {ResetSensorPixel{5, 6}, "ResetSensorPixel event x 6, y 5"},
        {WriteNeuronValue{3, 4294967295u, true, -2},
         "WriteNeuronValue event layer 3, address 4294967295, kill 1, neuronState -2"},
        {ReadNeuronValue{3, 0x1234, 31}, "ReadNeuronValue event layer 3, address 4660, monitorTag 31"},
        {WriteWeightValue{8, 7, false, -5}, "WriteWeightValue event layer 8, address 7, kill 0, weight -5"},
        {ReadWeightValue{0, 1, 255}, "ReadWeightValue event layer 0, address 1, monitorTag 255"},
        {WriteBiasValue{2, 1023, true, -300}, "WriteBiasValue event layer 2, address 1023, kill 1, bias -300"},
        {ReadBiasValue{2, 9, 4}, "ReadBiasValue event layer 2, address 9, monitorTag 4"},
        {WriteRegisterValue{12, 0, 14, 0x40}, "WriteRegisterValue event layer 12, type 0, index 14, data 64"},
        {ReadRegisterValue{15, 3, 2}, "ReadRegisterValue event layer 15, type 3, index 2"},
        {WriteMemoryValue{1, 2, 3, 1, 0x1234, 0x1FF},
         "WriteMemoryValue event dataSel 1, id 2, layer 3, type 1, address 4660, data 511"},
        {ReadMemoryValue{3, 1, 8, 2, 8191}, "ReadMemoryValue event dataSel 3, id 1, layer 8, type 2, address 8191"},
    };
    for (const auto& [event, text] : cases) EXPECT_EQ(description(event), text);
}

TEST(Mirel2Events, VariantsKeepTheirAlternativeOrderAndNames)
{
    const auto names = [](auto* variant) {
        using V = std::remove_pointer_t<decltype(variant)>;
        std::vector<std::string> out;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (out.push_back(kestrum::registeredName<std::variant_alternative_t<I, V>>()), ...);
        }(std::make_index_sequence<std::variant_size_v<V>>{});
        return out;
    };
    const std::string ns = "mirel2::event::";
    std::vector<std::string> input, output;
    for (const char* n : {"RouterEvent", "DvsEvent", "KillSensorPixel", "ResetSensorPixel", "WriteNeuronValue",
                          "ReadNeuronValue", "WriteWeightValue", "ReadWeightValue", "WriteBiasValue", "ReadBiasValue",
                          "WriteRegisterValue", "ReadRegisterValue", "WriteMemoryValue", "ReadMemoryValue"})
        input.push_back(ns + n);
    for (const char* n : {"Spike", "DvsEvent", "InputInterfaceEvent", "S2PMonitorEvent", "NeuronValue", "BiasValue",
                          "WeightValue", "RegisterValue", "MemoryValue", "ReadoutValue", "ContextSensitiveEvent"})
        output.push_back(ns + n);
    EXPECT_EQ(names(static_cast<InputEvent*>(nullptr)), input);
    EXPECT_EQ(names(static_cast<OutputEvent*>(nullptr)), output);
    EXPECT_EQ(names(static_cast<Measurement*>(nullptr)),
              (std::vector<std::string>{ns + "CurrentMeasurement", ns + "PowerMeasurement"}));
    EXPECT_EQ(kestrum::registeredName<InputEvent>(), "mirel2::event::InputEvent");
    EXPECT_EQ(kestrum::registeredName<OutputEvent>(), "mirel2::event::OutputEvent");
    EXPECT_EQ(kestrum::registeredName<Measurement>(), "mirel2::event::Measurement");
    // A DvsEvent taken from an output batch goes unchanged into an input batch.
    const OutputEvent out = DvsEvent{true, 1, 2, 3};
    const InputEvent in = std::get<DvsEvent>(out);
    EXPECT_EQ(in.index(), 1u);
    EXPECT_EQ(std::get<DvsEvent>(in), std::get<DvsEvent>(out));
    // A reference is another identity than the value.
    EXPECT_FALSE(kestrum::traits::getTypeInfo<InputEvent>() == kestrum::traits::getTypeInfo<InputEvent&>());
}

TEST(Mirel2Events, BinaryFormIsTheMembersInTableOrderWithoutPadding)
{
    const std::vector<std::pair<Bytes, std::size_t>> sizes = {
        {kestrum::serializeToBuffer(Spike{}), 9},
        {kestrum::serializeToBuffer(DvsEvent{}), 7},
        {kestrum::serializeToBuffer(InputInterfaceEvent{}), 5},
        {kestrum::serializeToBuffer(S2PMonitorEvent{}), 4},
        {kestrum::serializeToBuffer(NeuronValue{}), 4},
        {kestrum::serializeToBuffer(BiasValue{}), 4},
        {kestrum::serializeToBuffer(WeightValue{}), 3},
        {kestrum::serializeToBuffer(RegisterValue{}), 5},
        {kestrum::serializeToBuffer(MemoryValue{}), 7},
        {kestrum::serializeToBuffer(ReadoutValue{}), 4},
        {kestrum::serializeToBuffer(ContextSensitiveEvent{}), 4},
        {kestrum::serializeToBuffer(RouterEvent{}), 5},
        {kestrum::serializeToBuffer(KillSensorPixel{}), 2},
        {kestrum::serializeToBuffer(ResetSensorPixel{}), 2},
        {kestrum::serializeToBuffer(WriteNeuronValue{}), 8},
        {kestrum::serializeToBuffer(ReadNeuronValue{}), 6},
        {kestrum::serializeToBuffer(WriteWeightValue{}), 7},
        {kestrum::serializeToBuffer(ReadWeightValue{}), 6},
        {kestrum::serializeToBuffer(WriteBiasValue{}), 8},
        {kestrum::serializeToBuffer(ReadBiasValue{}), 6},
        {kestrum::serializeToBuffer(WriteRegisterValue{}), 5},
        {kestrum::serializeToBuffer(ReadRegisterValue{}), 3},
        {kestrum::serializeToBuffer(WriteMemoryValue{}), 8},
        {kestrum::serializeToBuffer(ReadMemoryValue{}), 6},
        {kestrum::serializeToBuffer(CurrentMeasurement{}), 9},
        {kestrum::serializeToBuffer(PowerMeasurement{}), 9},
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i].first.size(), sizes[i].second) << "row " << i;

    const std::vector<InputEvent> one{WriteRegisterValue{1, 2, 3, 0x1234}};
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(one)), "01 00 00 00 00 00 00 00 0A 00 00 00 01 02 03 34 12");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<OutputEvent>{})), "00 00 00 00 00 00 00 00");
    const std::vector<Measurement> power{PowerMeasurement{2, 1.5}};
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(power)),
              "01 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 F8 3F");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<OutputEvent>{Spike{2, 0x0105, 3, 4, 10}})),
              "01 00 00 00 00 00 00 00 00 00 00 00 02 05 01 03 04 0A 00 00 00");
    EXPECT_EQ(kestrum::deserializeExact<std::vector<Measurement>>(kestrum::serializeToBuffer(power)).at(0).index(), 1u);
}

TEST(Mirel2Events, MalformedBinaryFormsAreRefusedWithTheirTexts)
{
    const auto readInputs = [](const std::string& hex) {
        try {
            kestrum::deserializeExact<std::vector<InputEvent>>(hexBytes(hex));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("read");
    };
    // Each element takes at least 6 bytes (index and the smallest event), so two follow the index.
    EXPECT_EQ(readInputs("01 00 00 00 00 00 00 00 0E 00 00 00 00 00"),
              "Invalid 'index' selector when deserializing std::variant");
    EXPECT_EQ(readInputs("01 00 00 00 00 00 00 00 FF FF FF FF 00 00"), "Error traversing variant during load");
    EXPECT_EQ(readInputs("01 00 00 00 00 00 00 00 0E 00 00 00"),
              "Invalid size 1 in input stream: elements of at least 6 bytes, only 4 bytes left");
    // Cut inside the second element.
    EXPECT_EQ(readInputs("02 00 00 00 00 00 00 00 0B 00 00 00 01 02 03 0B 00 00 00 01"),
              "Failed to read 1 bytes from input stream! Read 0");
    // A count larger than the bytes behind it allocates nothing of that size.
    EXPECT_NE(readInputs("FF FF FF FF FF FF FF 0F 0B 00 00 00 01 02 03"), "read");
    // A bool byte other than 0 and 1.
    EXPECT_NE(readInputs("01 00 00 00 00 00 00 00 01 00 00 00 02 03 04 00 00 00 00"), "read");
}

TEST(Mirel2Events, JsonStateOfADefaultEventAndAnIntegerThatDoesNotFit)
{
    EXPECT_EQ(kestrum::saveStateToJSON(Spike{}), "{\n"
                                                 "    \"value0\": {\n"
                                                 "        \"layer\": 0,\n"
                                                 "        \"feature\": 0,\n"
                                                 "        \"y\": 0,\n"
                                                 "        \"x\": 0,\n"
                                                 "        \"timestamp\": 0\n"
                                                 "    }\n"
                                                 "}");
    EXPECT_NE(kestrum::saveStateToJSON(MemoryValue{}).find("\"dataSel\": 0"), std::string::npos);

    Spike spike{1, 2, 3, 4, 5};
    try {
        kestrum::loadStateFromJSON(spike, R"({"value0": {"layer": 300, "feature": 0, "y": 0, "x": 0, "timestamp": 0}})");
        ADD_FAILURE() << "300 was taken into an 8-bit member";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("layer"), std::string::npos) << e.what();
    }
    EXPECT_EQ(spike, (Spike{1, 2, 3, 4, 5}));
}
