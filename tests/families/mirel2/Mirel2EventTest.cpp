// Mirel2 event records and variants: registered names, equality and both forms of every
// record of the family's list, the measurements, and malformed binary forms. What every
// CNN chip's records share runs as a typed suite (tests/families/cnn/CnnEventTest.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "TestBytes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "mirel2/Mirel2EventTypes.hpp"

using namespace mirel2::event;

namespace {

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
    // A reference is another identity than the value.
    EXPECT_FALSE(kestrum::traits::getTypeInfo<InputEvent>() == kestrum::traits::getTypeInfo<InputEvent&>());
}

TEST(Mirel2Events, BinaryFormIsTheMembersInTableOrderWithoutPadding)
{
    EXPECT_EQ(kestrum::serializeToBuffer(CurrentMeasurement{}).size(), 9u);
    EXPECT_EQ(kestrum::serializeToBuffer(PowerMeasurement{}).size(), 9u);
    const std::vector<Measurement> power{PowerMeasurement{2, 1.5}};
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(power)),
              "01 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 F8 3F");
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
