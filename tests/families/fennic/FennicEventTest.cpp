// The fennic records and variants: the family's own types under their registered names,
// every member reflected (the timestamps included), the measurements, and their bytes
// in the archive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "TestBytes.hpp"
#include "fennic/FennicEventTypes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace {
using namespace fennic::event;

// Counts the reflected members of T at compile time from the size of its members tuple. A row lost
// from a registration therefore shows up as a wrong number in the test below.
template <class T>
constexpr std::size_t rows = std::tuple_size_v<decltype(kestrum::MetaHolder<T>::members)>;

TEST(FennicEvents, TheFamilysOwnTypesUnderTheirNames)
{
    EXPECT_EQ(kestrum::shownTypeText<Spike>(), "fennic::event::Spike");
    EXPECT_EQ(kestrum::registeredName<InputEvent>(), "fennic::event::InputEvent");
    EXPECT_EQ(kestrum::registeredName<OutputEvent>(), "fennic::event::OutputEvent");
    EXPECT_EQ(kestrum::registeredName<Measurement>(), "fennic::event::Measurement");
    EXPECT_EQ(kestrum::registeredName<PowerMeasurement>(), "fennic::event::PowerMeasurement");
    EXPECT_EQ(std::variant_size_v<InputEvent>, 15u);
    EXPECT_EQ(std::variant_size_v<OutputEvent>, 11u);
    EXPECT_EQ(std::variant_size_v<Measurement>, 3u);
    // A default-constructed std::variant holds its first alternative, hence index 0.
    EXPECT_EQ(Measurement{}.index(), 0u);
    // The default layer is 1, not the 0 that a plain zeroed record would have.
    EXPECT_EQ(DvsEvent{}.layer, 1);
}

TEST(FennicEvents, EveryMemberIsReflectedTheTimestampsIncluded)
{
    EXPECT_EQ(rows<Spike>, 5u);
    EXPECT_EQ(rows<DvsEvent>, 5u);
    EXPECT_EQ(rows<InputInterfaceEvent>, 3u);
    EXPECT_EQ(rows<NeuronValue>, 4u);
    EXPECT_EQ(rows<BiasValue>, 4u);
    EXPECT_EQ(rows<WeightValue>, 4u);
    EXPECT_EQ(rows<RegisterValue>, 4u);
    EXPECT_EQ(rows<VoltageMeasurement>, 2u);

    // The stamp is the last row and survives both stored forms.
    const DvsEvent stamped{true, 3, 4, 10, 0xABCDEF};
    // The first four members take one byte each: true is 01, then 03, 04 and 10 as 0A. The stamp
    // follows as four bytes, lowest first, so 0xABCDEF becomes EF CD AB 00.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(stamped)), "01 03 04 0A EF CD AB 00");
    EXPECT_EQ(kestrum::deserializeExact<DvsEvent>(kestrum::serializeToBuffer(stamped)), stamped);
    // The negative weight checks that the sign survives the text form as well as the stamp does.
    const WeightValue weight{1, true, -2, 99};
    WeightValue loaded;
    kestrum::loadStateFromJSON(loaded, kestrum::saveStateToJSON(weight));
    EXPECT_EQ(loaded, weight);
    EXPECT_NE(kestrum::saveStateToJSON(InputInterfaceEvent{1, true, 7}).find("\"timestamp\": 7"), std::string::npos);
}

TEST(FennicEvents, ArchiveBytesOfEachVariant)
{
    // A variant is stored as a four-byte index, lowest byte first, followed by the members of the
    // alternative. ResetSensorPixel is alternative 3 and adds no bytes, so the index is all there
    // is.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(InputEvent{ResetSensorPixel{}})), "03 00 00 00");
    // After index 0 the second member takes two bytes (02 00) and the last one four (05 00 00 00);
    // the other three take one each.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(OutputEvent{Spike{1, 2, 3, 4, 5}})),
              "00 00 00 00 01 02 00 03 04 05 00 00 00");
    // Index 2, the channel byte, then 1.0 as an IEEE double with its lowest byte first, which ends
    // in F0 3F.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(Measurement{PowerMeasurement{1, 1.0}})),
              "02 00 00 00 01 00 00 00 00 00 00 F0 3F");
    // The value -2 is stored as a 16-bit two's complement number, 0xFFFE, and so appears as FE FF.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(OutputEvent{NeuronValue{1, true, -2, 0x01020304}})),
              "03 00 00 00 01 01 FE FF 04 03 02 01");

    // One value of each of the 15 alternatives. Comparing variants compares the index too, so a
    // value that came back as a different alternative with the same numbers would still fail.
    const std::vector<InputEvent> inputs{Spike{1, 2, 3, 4, 5},         RouterEvent{1, 2, 3, 4},
                                         KillSensorPixel{5, 6},        ResetSensorPixel{},
                                         WriteNeuronValue{1, 2, true, -3}, ReadNeuronValue{1, 2, 3},
                                         WriteWeightValue{1, 2, true, -4}, ReadWeightValue{1, 2, 3},
                                         WriteBiasValue{1, 2, false, -5}, ReadBiasValue{1, 2, 3},
                                         WriteRegisterValue{1, 2, 3},  ReadRegisterValue{1, 2},
                                         WriteMemoryValue{1, 2, 3},    ReadMemoryValue{1, 2},
                                         ReadProbe{7}};
    EXPECT_EQ(kestrum::deserializeExact<std::vector<InputEvent>>(kestrum::serializeToBuffer(inputs)), inputs);
    const std::vector<OutputEvent> outputs{Spike{1, 2, 3, 4, 5},            DvsEvent{true, 1, 2, 9, 6},
                                           InputInterfaceEvent{7, true, 8}, NeuronValue{1, true, -2, 9},
                                           BiasValue{1, false, 3, 10},      WeightValue{1, true, -4, 11},
                                           RegisterValue{1, 2, 3, 4},       MemoryValue{1, 2, 3, 4},
                                           BistValue{1, 2, 3, 1, 2, 3, 4, 1}, ProbeValue{1, 2},
                                           ReadoutValue{9}};
    EXPECT_EQ(kestrum::deserializeExact<std::vector<OutputEvent>>(kestrum::serializeToBuffer(outputs)), outputs);
}

// Turns the outcome of a read into text: the exception's message if the bytes are refused, or
// "read" if they decode. The decoded value is dropped, so callers learn only whether and why the
// read failed.
template <class Variant>
std::string readError(const std::string& hex)
{
    try {
        kestrum::deserializeExact<Variant>(hexBytes(hex));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "read";
}

TEST(FennicEvents, OutOfRangeAlternativeIndicesAreRefused)
{
    const std::string invalid = "Invalid 'index' selector when deserializing std::variant";
    // The valid indices run from 0 to size - 1, so the first bad one equals the variant's size: 15
    // (0F) here, 11 (0B) for OutputEvent and 3 for Measurement.
    EXPECT_EQ(readError<InputEvent>("0F 00 00 00 01"), invalid);
    EXPECT_EQ(readError<OutputEvent>("0B 00 00 00 01 02"), invalid);
    EXPECT_EQ(readError<Measurement>("03 00 00 00 01 00 00 00 00 00 00 F0 3F"), invalid);
    // An index with all bits set is refused with a different message from one just past the end,
    // so the two cases are pinned separately.
    EXPECT_EQ(readError<Measurement>("FF FF FF FF 01 00 00 00 00 00 00 F0 3F"), "Error traversing variant during load");
    // The same payload as in the refused Measurement reads above, now with the valid index 1. It
    // decodes, which shows that the index alone caused those refusals.
    EXPECT_EQ(readError<Measurement>("01 00 00 00 01 00 00 00 00 00 00 F0 3F"), "read");
    // Cut inside the double.
    EXPECT_NE(readError<Measurement>("01 00 00 00 01 00 00"), "read");
}

TEST(FennicEvents, MeasurementValuesKeepNanAndInfinitiesThroughJson)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN never compares equal, not even to itself, so it needs the isnan branch; the infinities
    // and the ordinary 2.0 can be compared directly.
    for (const double value : {nan, inf, -inf, 2.0}) {
        const std::string json = kestrum::saveStateToJSON(CurrentMeasurement{3, value});
        CurrentMeasurement back;
        kestrum::loadStateFromJSON(back, json);
        EXPECT_EQ(back.channel, 3);
        if (std::isnan(value))
            EXPECT_TRUE(std::isnan(back.value)) << json;
        else
            EXPECT_EQ(back.value, value) << json;
    }
    // Standard JSON has no number token for NaN or infinity. The writer puts them in as bare
    // words, so a strict JSON parser would not accept this text.
    EXPECT_NE(kestrum::saveStateToJSON(PowerMeasurement{0, nan}).find("\"value\": NaN"), std::string::npos);
    EXPECT_NE(kestrum::saveStateToJSON(PowerMeasurement{0, -inf}).find("\"value\": -Infinity"), std::string::npos);
}

} // namespace
