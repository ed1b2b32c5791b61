// The event records every CNN chip shares, run on each family's records and variants:
// their descriptions, equality over every member, reflected member names, JSON state and
// binary form. A family's own records, its names and its variants' other alternatives
// are tested with the family.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "CnnFamilies.hpp"
#include "CnnTestSupport.hpp"
#include "TestBytes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace {

// The fixture holds no state. It exists to hand each typed case its family as TypeParam, and the
// cases build what they need from defaults and literals.
template <class T>
struct CnnEvents : ::testing::Test {};
// FamilyName supplies the text after the slash, so results are listed under CnnEvents/mirel2 and
// CnnEvents/mirel2b instead of a bare type index.
TYPED_TEST_SUITE(CnnEvents, cnn::Families, cnn::FamilyName);

// The shared event records of a family under their usual names, for the body of a typed case.
#define CNN_EVENT_NAMES(P)                                                                             \
    using F = typename P::F;                                                                           \
    using InputEvent = typename P::InputEvent;                                                         \
    using OutputEvent = typename P::OutputEvent;                                                       \
    using Spike = chip::cnn::event::Spike<F>;                                                          \
    using DvsEvent = chip::cnn::event::DvsEvent<F>;                                                    \
    using InputInterfaceEvent = chip::cnn::event::InputInterfaceEvent<F>;                              \
    using S2PMonitorEvent = chip::cnn::event::S2PMonitorEvent<F>;                                      \
    using NeuronValue = chip::cnn::event::NeuronValue<F>;                                              \
    using BiasValue = chip::cnn::event::BiasValue<F>;                                                  \
    using WeightValue = chip::cnn::event::WeightValue<F>;                                              \
    using RegisterValue = chip::cnn::event::RegisterValue<F>;                                          \
    using MemoryValue = chip::cnn::event::MemoryValue<F>;                                              \
    using ReadoutValue = chip::cnn::event::ReadoutValue<F>;                                            \
    using ContextSensitiveEvent = chip::cnn::event::ContextSensitiveEvent<F>;                          \
    using RouterEvent = chip::cnn::event::RouterEvent<F>;                                              \
    using KillSensorPixel = chip::cnn::event::KillSensorPixel<F>;                                      \
    using ResetSensorPixel = chip::cnn::event::ResetSensorPixel<F>;                                    \
    using WriteNeuronValue = chip::cnn::event::WriteNeuronValue<F>;                                    \
    using ReadNeuronValue = chip::cnn::event::ReadNeuronValue<F>;                                      \
    using WriteWeightValue = chip::cnn::event::WriteWeightValue<F>;                                    \
    using ReadWeightValue = chip::cnn::event::ReadWeightValue<F>;                                      \
    using WriteBiasValue = chip::cnn::event::WriteBiasValue<F>;                                        \
    using ReadBiasValue = chip::cnn::event::ReadBiasValue<F>;                                          \
    using WriteRegisterValue = chip::cnn::event::WriteRegisterValue<F>;                                \
    using ReadRegisterValue = chip::cnn::event::ReadRegisterValue<F>;                                  \
    using WriteMemoryValue = chip::cnn::event::WriteMemoryValue<F>;                                    \
    using ReadMemoryValue = chip::cnn::event::ReadMemoryValue<F>

// Gives the text of whichever alternative the variant currently holds. An alternative without
// getDescription yields a fixed text, so the function still compiles for a variant that mixes both
// kinds. A record in the tables below that lost its description would then show up as a failed
// comparison, not as a build error.
template <class T>
std::string description(const T& variant)
{
    // The lambda names std::string as its return type because std::visit needs the same result
    // type from each alternative, and the fallback branch returns a string literal.
    return std::visit(
        [](const auto& event) -> std::string {
            // The requires expression depends on the type of the generic parameter, so a missing
            // getDescription makes it false and the call is dropped at compile time.
            if constexpr (requires { event.getDescription(); }) return event.getDescription();
            else return "no description";
        },
        variant);
}

using cnn::memberNames;

// Every member of a record with equality takes part in it: changing any one member,
// whatever its type, makes the copy unequal.
template <class T>
void checkEqualityOverEveryMember()
{
    // Two separately built default records must be equal first. Otherwise the inequality checks
    // below could pass for a comparison that is never true.
    const T record{};
    EXPECT_TRUE(record == T{}) << kestrum::registeredName<T>();
    // The loop follows the reflected member table, so a member added to that table is covered
    // without a change here. A member left out of the table is not checked.
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
        // A fresh copy for each member keeps the difference to that one member. With a shared
        // copy, earlier changes would hide a member that the comparison ignores.
        T changed = record;
        auto& field = row.ref(changed);
        using M = std::decay_t<decltype(field)>;
        // A bool is flipped because adding one does not always change it: true + 1 converts back
        // to true, and the copy would stay equal.
        if constexpr (std::is_same_v<M, bool>) field = !field;
        else field = static_cast<M>(field + 1);
        // The message names the record and the member, since one failing line here stands for many
        // record and member pairs.
        EXPECT_FALSE(changed == record) << kestrum::registeredName<T>() << "." << row.name;
    });
}

// Runs the equality check on the alternatives of a variant. The parameter is an unnamed pointer
// that is never read: it only lets the compiler deduce the pack E, so callers pass a typed null
// and no variant is built. The comma fold calls one lambda per alternative, from left to right.
template <class... E>
void checkEveryRecord(const std::variant<E...>*)
{
    (
        [] {
            // Alternatives with no registered member functions are skipped at compile time, so the
            // check is not instantiated for them and they need no operator==. The count of
            // registered functions is what marks a record as having equality here.
            if constexpr (kestrum::getNumMemberFunctions<E>() > 0) checkEqualityOverEveryMember<E>();
        }(),
        ...);
}

} // namespace

// The braces give y before x while the text prints x before y, so the rows use different values
// for the two. Spike{1, 2, 3, 4, ...} must read "x 4, y 3"; equal values would not reveal a swap.
TYPED_TEST(CnnEvents, OutputEventsDescribeThemselvesXBeforeY)
{
    CNN_EVENT_NAMES(TypeParam);
    // The first row shows that a default OutputEvent is a Spike, the variant's first alternative.
    // Other rows sit on limits: timestamp 4294967295 must not turn negative, and neuronState
    // -32768 must keep its sign. Narrow members must print as numbers: x 65 would read "A" if it
    // were streamed as a character. Values written in hexadecimal come out in decimal, such as
    // 0x54321 as 344865.
    const std::vector<std::pair<OutputEvent, std::string>> cases = {
        {OutputEvent{}, "Spike event layer 0, feature 0, x 0, y 0, timestamp 0"},
        {Spike{1, 2, 3, 4, 4294967295u}, "Spike event layer 1, feature 2, x 4, y 3, timestamp 4294967295"},
        {Spike{3, 17, 5, 9, 1000}, "Spike event layer 3, feature 17, x 9, y 5, timestamp 1000"},
        {DvsEvent{true, 3, 4, 7}, "DvsEvent event p 1, x 4, y 3, timestamp 7"},
        {DvsEvent{true, 2, 65, 4294967295}, "DvsEvent event p 1, x 65, y 2, timestamp 4294967295"},
        {InputInterfaceEvent{7, true}, "InputInterfaceEvent event value 7, msp 1"},
        {InputInterfaceEvent{7, false}, "InputInterfaceEvent event value 7, msp 0"},
        {S2PMonitorEvent{0x54321}, "S2PMonitorEvent event value 344865"},
        {S2PMonitorEvent{9}, "S2PMonitorEvent event value 9"},
        {NeuronValue{5, true, -32768}, "NeuronValue event monitorTag 5, kill 1, neuronState -32768"},
        {NeuronValue{1, true, -1}, "NeuronValue event monitorTag 1, kill 1, neuronState -1"},
        {BiasValue{31, false, -300}, "BiasValue event monitorTag 31, kill 0, bias -300"},
        {BiasValue{2, false, -32768}, "BiasValue event monitorTag 2, kill 0, bias -32768"},
        {WeightValue{9, true, -1}, "WeightValue event monitorTag 9, kill 1, weight -1"},
        {WeightValue{3, true, -3}, "WeightValue event monitorTag 3, kill 1, weight -3"},
        {RegisterValue{2, 1, 14, 255}, "RegisterValue event layer 2, type 1, index 14, data 255"},
        {RegisterValue{1, 2, 3, 65535}, "RegisterValue event layer 1, type 2, index 3, data 65535"},
        {MemoryValue{1, 2, 3, 0x1234, 0x1CD}, "MemoryValue event dataSel 1, id 2, layer 3, address 4660, data 461"},
        {MemoryValue{1, 2, 3, 4, 5}, "MemoryValue event dataSel 1, id 2, layer 3, address 4, data 5"},
        {ReadoutValue{4294967295u}, "ReadoutValue event value 4294967295"},
        {ContextSensitiveEvent{0x12345}, "ContextSensitiveEvent event value 74565"},
        {ContextSensitiveEvent{21}, "ContextSensitiveEvent event value 21"},
    };
    // The check is non-fatal, so one wrong text does not keep the rows after it from being
    // compared.
    for (const auto& [event, text] : cases) EXPECT_EQ(description(event), text);
}

// Covers the input variant in the same way. A default InputEvent is described as a router event,
// which makes RouterEvent its first alternative. The two nonzero router rows swap 3 and 4, so a
// description that exchanged the coordinates would fail on both.
TYPED_TEST(CnnEvents, InputEventsDescribeThemselvesXBeforeY)
{
    CNN_EVENT_NAMES(TypeParam);
    // Commands print their members in declaration order apart from the coordinates. The rows take
    // addresses up to 4294967295 and negative values down to -32768, so a member that became
    // narrower or unsigned would change the expected text. For example, address 0x1234 must read
    // 4660 and data 0x1FF must read 511.
    const std::vector<std::pair<InputEvent, std::string>> cases = {
        {InputEvent{}, "Router event layer 0, feature 0, x 0, y 0"},
        {RouterEvent{1, 2, 4, 3}, "Router event layer 1, feature 2, x 3, y 4"},
        {RouterEvent{1, 2, 3, 4}, "Router event layer 1, feature 2, x 4, y 3"},
        {DvsEvent{false, 200, 100, 0}, "DvsEvent event p 0, x 100, y 200, timestamp 0"},
        {KillSensorPixel{5, 6}, "KillSensorPixel event x 6, y 5"},
        {ResetSensorPixel{5, 6}, "ResetSensorPixel event x 6, y 5"},
        {WriteNeuronValue{3, 4294967295u, true, -2},
         "WriteNeuronValue event layer 3, address 4294967295, kill 1, neuronState -2"},
        {WriteNeuronValue{1, 70000, true, -5}, "WriteNeuronValue event layer 1, address 70000, kill 1, neuronState -5"},
        {ReadNeuronValue{3, 0x1234, 31}, "ReadNeuronValue event layer 3, address 4660, monitorTag 31"},
        {ReadNeuronValue{2, 3, 4}, "ReadNeuronValue event layer 2, address 3, monitorTag 4"},
        {WriteWeightValue{8, 7, false, -5}, "WriteWeightValue event layer 8, address 7, kill 0, weight -5"},
        {WriteWeightValue{1, 2, false, -128}, "WriteWeightValue event layer 1, address 2, kill 0, weight -128"},
        {ReadWeightValue{0, 1, 255}, "ReadWeightValue event layer 0, address 1, monitorTag 255"},
        {ReadWeightValue{1, 2, 255}, "ReadWeightValue event layer 1, address 2, monitorTag 255"},
        {WriteBiasValue{2, 1023, true, -300}, "WriteBiasValue event layer 2, address 1023, kill 1, bias -300"},
        {WriteBiasValue{1, 2, true, -32768}, "WriteBiasValue event layer 1, address 2, kill 1, bias -32768"},
        {ReadBiasValue{2, 9, 4}, "ReadBiasValue event layer 2, address 9, monitorTag 4"},
        {ReadBiasValue{1, 2, 3}, "ReadBiasValue event layer 1, address 2, monitorTag 3"},
        {WriteRegisterValue{12, 0, 14, 0x40}, "WriteRegisterValue event layer 12, type 0, index 14, data 64"},
        {ReadRegisterValue{15, 3, 2}, "ReadRegisterValue event layer 15, type 3, index 2"},
        {ReadRegisterValue{1, 2, 3}, "ReadRegisterValue event layer 1, type 2, index 3"},
        {WriteMemoryValue{1, 2, 3, 1, 0x1234, 0x1FF},
         "WriteMemoryValue event dataSel 1, id 2, layer 3, type 1, address 4660, data 511"},
        {WriteMemoryValue{1, 2, 3, 1, 8191, 511},
         "WriteMemoryValue event dataSel 1, id 2, layer 3, type 1, address 8191, data 511"},
        {ReadMemoryValue{3, 1, 8, 2, 8191}, "ReadMemoryValue event dataSel 3, id 1, layer 8, type 2, address 8191"},
        {ReadMemoryValue{1, 2, 3, 1, 8191}, "ReadMemoryValue event dataSel 1, id 2, layer 3, type 1, address 8191"},
    };
    for (const auto& [event, text] : cases) EXPECT_EQ(description(event), text);
}

TYPED_TEST(CnnEvents, EveryRecordWithEqualityComparesOnEveryMember)
{
    CNN_EVENT_NAMES(TypeParam);
    // The null pointers carry only the variant types. Passing both variants means that a record
    // found in both, such as DvsEvent, is checked twice, which does no harm.
    checkEveryRecord(static_cast<const OutputEvent*>(nullptr));
    checkEveryRecord(static_cast<const InputEvent*>(nullptr));
}

TYPED_TEST(CnnEvents, ReflectedMemberNamesAndTheSharedDvsEvent)
{
    CNN_EVENT_NAMES(TypeParam);
    // These names also serve as the JSON keys, so renaming a member here would change the saved
    // state. They are not the words of the descriptions: the table says neuron_state and
    // monitor_tag where the text says neuronState and monitorTag.
    EXPECT_EQ(memberNames<Spike>(), (std::vector<std::string>{"layer", "feature", "y", "x", "timestamp"}));
    EXPECT_EQ(memberNames<MemoryValue>(), (std::vector<std::string>{"dataSel", "id", "layer", "address", "data"}));
    EXPECT_EQ(memberNames<WriteNeuronValue>(), (std::vector<std::string>{"layer", "address", "kill", "neuron_state"}));
    EXPECT_EQ(memberNames<ReadBiasValue>(), (std::vector<std::string>{"layer", "address", "monitor_tag"}));
    EXPECT_EQ(memberNames<KillSensorPixel>(), (std::vector<std::string>{"y", "x"}));

    // One DvsEvent, at index 1 of both variants: taken from an output batch it goes
    // unchanged into an input batch.
    EXPECT_EQ(OutputEvent(DvsEvent{}).index(), 1u);
    // The indices are pinned because the binary form writes the index in front of the record.
    // Reordering the alternatives of a variant would change the meaning of bytes already written.
    // Index 10 of WriteRegisterValue is the 0A in the expected bytes of the binary test.
    EXPECT_EQ(InputEvent(DvsEvent{}).index(), 1u);
    EXPECT_EQ(OutputEvent(ContextSensitiveEvent{}).index(), 10u);
    EXPECT_EQ(InputEvent(WriteRegisterValue{}).index(), 10u);
    EXPECT_EQ(InputEvent(ReadMemoryValue{}).index(), 13u);
    const OutputEvent out = DvsEvent{true, 1, 2, 3};
    // std::get by type compiles only if the type occurs exactly once in the variant, and the
    // conversion to InputEvent needs the same DvsEvent type there. This line therefore fixes the
    // shared type at compile time, and the checks after it fix the value.
    const InputEvent in = std::get<DvsEvent>(out);
    EXPECT_EQ(in.index(), 1u);
    EXPECT_EQ(std::get<DvsEvent>(in), std::get<DvsEvent>(out));
}

TYPED_TEST(CnnEvents, BinaryFormIsTheMembersInTableOrderWithoutPadding)
{
    CNN_EVENT_NAMES(TypeParam);
    // Each size is the sum of the member widths. Spike takes 1 + 2 + 1 + 1 + 4 = 9 bytes for
    // layer, feature, y, x and timestamp, with no gap in front of the wider members. Default
    // records are enough, since the length does not depend on the values here.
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
    };
    // The message gives the row number because the buffers no longer say which record they came
    // from.
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i].first.size(), sizes[i].second) << "row " << i;

    // A vector starts with its count in eight bytes, then each event has its variant index in four
    // bytes followed by its members. Here that is count 1, index 10 as 0A 00 00 00, then 01 02 03
    // and the data 0x1234 as 34 12, low byte first.
    const std::vector<InputEvent> one{WriteRegisterValue{1, 2, 3, 0x1234}};
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(one)), "01 00 00 00 00 00 00 00 0A 00 00 00 01 02 03 34 12");
    // An empty batch is still eight bytes long, the count of zero.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<OutputEvent>{})), "00 00 00 00 00 00 00 00");
    // Index 0 is the Spike, and its feature 0x0105 is written as 05 01. A two-byte member with two
    // different bytes makes the byte order visible.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<OutputEvent>{Spike{2, 0x0105, 3, 4, 10}})),
              "01 00 00 00 00 00 00 00 00 00 00 00 02 05 01 03 04 0A 00 00 00");
}

TYPED_TEST(CnnEvents, JsonKeysAreTheReflectedNamesAndAnIntegerThatDoesNotFitChangesNothing)
{
    CNN_EVENT_NAMES(TypeParam);
    // The whole text is compared, so indentation, key order and the outer "value0" are fixed along
    // with the names. The keys follow the member table, with y in front of x.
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
    NeuronValue value{2, true, -5};
    // A flag is written as true, not 1, and a negative state keeps its sign.
    EXPECT_EQ(kestrum::saveStateToJSON(value), "{\n    \"value0\": {\n        \"monitor_tag\": 2,\n        \"kill\": true,\n"
                                               "        \"neuron_state\": -5\n    }\n}");

    // The starting values are all nonzero while the JSON below holds 0 for the other keys, so a
    // load that had stored some of them before failing would be seen.
    Spike spike{1, 2, 3, 4, 5};
    try {
        kestrum::loadStateFromJSON(spike, R"({"value0": {"layer": 300, "feature": 0, "y": 0, "x": 0, "timestamp": 0}})");
        // Reached only if the load did not throw. The failure is recorded without leaving the
        // test, so the comparison at the end still runs.
        ADD_FAILURE() << "300 was taken into an 8-bit member";
    } catch (const std::exception& e) {
        // The error must name the member that did not fit, so that whoever wrote the JSON can find
        // the entry.
        EXPECT_NE(std::string(e.what()).find("layer"), std::string::npos) << e.what();
    }
    // The parentheses around the record keep the preprocessor from taking the commas inside the
    // braces as separators of macro arguments.
    EXPECT_EQ(spike, (Spike{1, 2, 3, 4, 5}));
}
