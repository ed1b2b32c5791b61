// The mirel event records and their variants: shapes, defaults, equality, the reflected
// tables (the stamped timestamps left out), and the wire form of event batches.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "TestBytes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "mirel/MirelEventTypes.hpp"

namespace {
using namespace mirel::event;

TEST(MirelEvents, RecordsAreTheFamilysOwnTypesWithTheirDefaults)
{
    EXPECT_EQ(kestrum::shownTypeText<Spike>(), "mirel::event::Spike");
    EXPECT_EQ(kestrum::shownTypeText<ReadoutValue>(), "mirel::event::ReadoutValue");
    EXPECT_EQ(kestrum::registeredName<InputEvent>(), "mirel::event::InputEvent");
    EXPECT_EQ(kestrum::registeredName<OutputEvent>(), "mirel::event::OutputEvent");
    EXPECT_EQ(kestrum::registeredName<BistValue>(), "mirel::event::BistValue");
    // Spike first in both variants; the fixed order is the index on the wire.
    EXPECT_EQ(InputEvent(Spike{}).index(), 0u);
    EXPECT_EQ(OutputEvent(Spike{}).index(), 0u);
    EXPECT_EQ(InputEvent(ReadProbe{}).index(), 14u);
    EXPECT_EQ(OutputEvent(ReadoutValue{}).index(), 10u);
    EXPECT_EQ(std::variant_size_v<InputEvent>, 15u);
    EXPECT_EQ(std::variant_size_v<OutputEvent>, 11u);

    EXPECT_EQ(DvsEvent{}.layer, 1);
    EXPECT_EQ(DvsEvent{}, (DvsEvent{false, 0, 0, 1, 0}));
    EXPECT_EQ(WriteNeuronValue{}, (WriteNeuronValue{0, 0, false, 0}));
    EXPECT_EQ(ResetSensorPixel{}, ResetSensorPixel{});
}

TEST(MirelEvents, EqualityComparesEveryFieldTheUnreflectedTimestampIncluded)
{
    EXPECT_NE((DvsEvent{true, 1, 2, 9, 5}), (DvsEvent{true, 1, 2, 9, 6}));
    EXPECT_NE((InputInterfaceEvent{1, true, 5}), (InputInterfaceEvent{1, true, 0}));
    EXPECT_NE((NeuronValue{1, true, 2, 5}), (NeuronValue{1, true, 2, 0}));
    EXPECT_NE((BiasValue{1, true, 2, 5}), (BiasValue{1, true, 2, 0}));
    EXPECT_NE((WeightValue{1, true, 2, 5}), (WeightValue{1, true, 2, 0}));
    EXPECT_NE((BistValue{0, 0, 0, 0, 0, 0, 0, 1}), BistValue{});
    EXPECT_NE((Spike{0, 0, 0, 0, 1}), Spike{});
}

TEST(MirelEvents, FiveOutputRecordsKeepTheirTimestampOutOfEveryStoredForm)
{
    // Reflected rows: the member count without the timestamp.
    EXPECT_EQ(std::tuple_size_v<decltype(kestrum::MetaHolder<DvsEvent>::members)>, 4u);
    EXPECT_EQ(std::tuple_size_v<decltype(kestrum::MetaHolder<InputInterfaceEvent>::members)>, 2u);
    EXPECT_EQ(std::tuple_size_v<decltype(kestrum::MetaHolder<NeuronValue>::members)>, 3u);
    EXPECT_EQ(std::tuple_size_v<decltype(kestrum::MetaHolder<BiasValue>::members)>, 3u);
    EXPECT_EQ(std::tuple_size_v<decltype(kestrum::MetaHolder<WeightValue>::members)>, 3u);
    EXPECT_EQ(std::tuple_size_v<decltype(kestrum::MetaHolder<RegisterValue>::members)>, 4u);

    const DvsEvent stamped{true, 3, 4, 10, 0xABCDEF};
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(stamped)), "01 03 04 0A");
    const auto back = kestrum::deserializeExact<DvsEvent>(kestrum::serializeToBuffer(stamped));
    EXPECT_EQ(back, (DvsEvent{true, 3, 4, 10, 0}));
    EXPECT_NE(back, stamped);

    const std::string json = kestrum::saveStateToJSON(NeuronValue{1, true, -2, 99});
    EXPECT_EQ(json.find("timestamp"), std::string::npos);
    NeuronValue loaded{0, false, 0, 7};
    kestrum::loadStateFromJSON(loaded, json);
    EXPECT_EQ(loaded, (NeuronValue{1, true, -2, 7}));
    EXPECT_NE(kestrum::saveStateToJSON(RegisterValue{0, 0, 0, 3}).find("\"timestamp\": 3"), std::string::npos);
    EXPECT_NE(kestrum::saveStateToJSON(BistValue{}).find("\"wordPart\""), std::string::npos);
}

TEST(MirelEvents, RecordBytesOnTheWireFollowTheTables)
{
    const std::vector<std::pair<Bytes, std::size_t>> sizes = {
        {kestrum::serializeToBuffer(Spike{}), 9},
        {kestrum::serializeToBuffer(RouterEvent{}), 5},
        {kestrum::serializeToBuffer(KillSensorPixel{}), 2},
        {kestrum::serializeToBuffer(ResetSensorPixel{}), 0},
        {kestrum::serializeToBuffer(WriteNeuronValue{}), 8},
        {kestrum::serializeToBuffer(ReadNeuronValue{}), 6},
        {kestrum::serializeToBuffer(WriteWeightValue{}), 7},
        {kestrum::serializeToBuffer(ReadWeightValue{}), 6},
        {kestrum::serializeToBuffer(WriteBiasValue{}), 8},
        {kestrum::serializeToBuffer(ReadBiasValue{}), 6},
        {kestrum::serializeToBuffer(WriteRegisterValue{}), 4},
        {kestrum::serializeToBuffer(ReadRegisterValue{}), 2},
        {kestrum::serializeToBuffer(WriteMemoryValue{}), 5},
        {kestrum::serializeToBuffer(ReadMemoryValue{}), 3},
        {kestrum::serializeToBuffer(ReadProbe{}), 1},
        {kestrum::serializeToBuffer(DvsEvent{}), 4},
        {kestrum::serializeToBuffer(InputInterfaceEvent{}), 5},
        {kestrum::serializeToBuffer(NeuronValue{}), 4},
        {kestrum::serializeToBuffer(BiasValue{}), 4},
        {kestrum::serializeToBuffer(WeightValue{}), 3},
        {kestrum::serializeToBuffer(RegisterValue{}), 8},
        {kestrum::serializeToBuffer(MemoryValue{}), 9},
        {kestrum::serializeToBuffer(BistValue{}), 11},
        {kestrum::serializeToBuffer(ProbeValue{}), 2},
        {kestrum::serializeToBuffer(ReadoutValue{}), 4},
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i].first.size(), sizes[i].second) << "row " << i;
}

TEST(MirelEvents, EventBatchesOnTheWire)
{
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<InputEvent>{})), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<OutputEvent>{})), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<InputEvent>{ResetSensorPixel{}})),
              "01 00 00 00 00 00 00 00 03 00 00 00");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<OutputEvent>{Spike{1, 2, 3, 4, 5}})),
              "01 00 00 00 00 00 00 00 00 00 00 00 01 02 00 03 04 05 00 00 00");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<InputEvent>{WriteRegisterValue{1, 2, 0x1234}})),
              "01 00 00 00 00 00 00 00 0A 00 00 00 01 02 34 12");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(std::vector<OutputEvent>{BistValue{1, 0x0302, 4, 5, 6, 0x0807, 0x0A09, 11}})),
              "01 00 00 00 00 00 00 00 08 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B");

    // Every alternative of both variants comes back equal (what the tables carry).
    const std::vector<InputEvent> inputs{Spike{1, 2, 3, 4, 5},         RouterEvent{1, 2, 3, 4},
                                         KillSensorPixel{5, 6},        ResetSensorPixel{},
                                         WriteNeuronValue{1, 2, true, -3}, ReadNeuronValue{1, 2, 3},
                                         WriteWeightValue{1, 2, true, -4}, ReadWeightValue{1, 2, 3},
                                         WriteBiasValue{1, 2, false, -5}, ReadBiasValue{1, 2, 3},
                                         WriteRegisterValue{1, 2, 3},  ReadRegisterValue{1, 2},
                                         WriteMemoryValue{1, 2, 3},    ReadMemoryValue{1, 2},
                                         ReadProbe{7}};
    EXPECT_EQ(kestrum::deserializeExact<std::vector<InputEvent>>(kestrum::serializeToBuffer(inputs)), inputs);
    const std::vector<OutputEvent> outputs{Spike{1, 2, 3, 4, 5},           DvsEvent{true, 1, 2, 9, 0},
                                           InputInterfaceEvent{7, true, 0}, NeuronValue{1, true, -2, 0},
                                           BiasValue{1, false, 3, 0},      WeightValue{1, true, -4, 0},
                                           RegisterValue{1, 2, 3, 4},      MemoryValue{1, 2, 3, 4},
                                           BistValue{1, 2, 3, 1, 2, 3, 4, 1}, ProbeValue{1, 2},
                                           ReadoutValue{9}};
    EXPECT_EQ(kestrum::deserializeExact<std::vector<OutputEvent>>(kestrum::serializeToBuffer(outputs)), outputs);
}

TEST(MirelEvents, AVariantHoldingTheRecordWithoutMembersHasItsJsonState)
{
    const std::string json = kestrum::saveStateToJSON(InputEvent{ResetSensorPixel{}});
    InputEvent back = RouterEvent{1, 2, 3, 4};
    kestrum::loadStateFromJSON(back, json);
    EXPECT_EQ(back, InputEvent{ResetSensorPixel{}});
}

template <class Event>
std::string readError(const std::string& hex)
{
    try {
        kestrum::deserializeExact<std::vector<Event>>(hexBytes(hex));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "read";
}

TEST(MirelEvents, AlternativeIndicesAreCheckedPerVariant)
{
    // Index 11 is a ReadRegisterValue (2 record bytes) among the inputs, past the outputs.
    const std::string eleven = "01 00 00 00 00 00 00 00 0B 00 00 00 01 02";
    EXPECT_EQ(readError<InputEvent>(eleven), "read");
    EXPECT_EQ(kestrum::deserializeExact<std::vector<InputEvent>>(hexBytes(eleven)),
              (std::vector<InputEvent>{ReadRegisterValue{1, 2}}));
    EXPECT_EQ(readError<OutputEvent>(eleven), "Invalid 'index' selector when deserializing std::variant");
    EXPECT_EQ(readError<InputEvent>("01 00 00 00 00 00 00 00 0F 00 00 00 01 02"),
              "Invalid 'index' selector when deserializing std::variant");
    EXPECT_EQ(readError<InputEvent>("01 00 00 00 00 00 00 00 FF FF FF FF 01 02"), "Error traversing variant during load");
    // Cut inside a record, and a count far beyond the bytes behind it.
    EXPECT_NE(readError<OutputEvent>("01 00 00 00 00 00 00 00 00 00 00 00 01 02"), "read");
    EXPECT_NE(readError<OutputEvent>("FF FF FF FF FF FF FF 0F 0A 00 00 00 01 02 03 04"), "read");
}

} // namespace
