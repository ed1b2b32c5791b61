// The word codec of the mirel design, through mirel's instance: every output kind and
// read-back layout, the input-word selector rules, the encoder's words, round trips and
// refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mirel/EventCodec.hpp"

namespace {
using namespace mirel::event;

constexpr std::uint64_t high(std::uint32_t timestamp) { return std::uint64_t{timestamp} << 32; }
constexpr std::uint64_t escape = 1u << 27;
constexpr std::uint64_t kind(std::uint64_t k) { return escape | k << 24; }

TEST(MirelCodec, OutputWordsDecodeToTheirKindWithIgnoredBitsLeftOut)
{
    struct Row {
        std::uint64_t word;
        OutputEvent expected;
    };
    const std::vector<Row> rows = {
        {0, Spike{}},
        {0x08000000, Spike{8, 0, 0, 0, 0}},
        // x 5 with bit 6, y 9 with bit 13, feature 0x3FF, layer 3, bits 28-31 set.
        {high(0xDEADBEEF) | 0xF0000000 | 3u << 24 | 0x3FFu << 14 | 1u << 13 | 9u << 7 | 1u << 6 | 5,
         Spike{3, 0x3FF, 9, 5, 0xDEADBEEF}},
        {high(7) | kind(0) | 0x155u << 14 | 63u << 7 | 63, Spike{8, 0x155, 63, 63, 7}},
        {high(1) | kind(1) | 1u << 14 | 0x55u << 7 | 127, DvsEvent{true, 0x55, 127, 9, 1}},
        {high(2) | kind(2) | 127u << 7 | 1, DvsEvent{false, 127, 1, 10, 2}},
        // Kind 3 keeps 21 value bits, kind 4 only 20.
        {high(3) | kind(3) | 0x1FFFFF, InputInterfaceEvent{2097151, false, 3}},
        {high(4) | kind(4) | 0x1FFFFF, InputInterfaceEvent{1048575, true, 4}},
        // Neurons and biases: value 0-15, kill 16, a 5-bit tag at 17-21 (bits 22-23 ignored).
        {high(5) | kind(5) | 0xC00000 | 0x1Fu << 17 | 1u << 16 | 0x8001, NeuronValue{31, true, -32767, 5}},
        {high(6) | kind(6) | 0x0Au << 17 | 0x7FFF, BiasValue{10, false, 32767, 6}},
        // Weights: value 0-7, kill 8, an 8-bit tag at 9-16 (bits 17-23 ignored).
        {high(8) | kind(7) | 0xFE0000 | 0xABu << 9 | 1u << 8 | 0x80, WeightValue{0xAB, true, -128, 8}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Codec::decodeOutputEvent(rows[i].word), rows[i].expected) << "row " << i;
        // The in-place form over an event of another kind gives the same.
        OutputEvent reused = ReadoutValue{42};
        Codec::decodeOutputEventInto(rows[i].word, reused);
        EXPECT_EQ(reused, rows[i].expected) << "row " << i;
    }
}

TEST(MirelCodec, DecodedTimestampsTakePartInEquality)
{
    const std::uint64_t dvs = kind(1) | 1u << 14 | 2u << 7 | 3;
    EXPECT_EQ(Codec::decodeOutputEvent(dvs), OutputEvent(DvsEvent{true, 2, 3, 9, 0}));
    EXPECT_NE(Codec::decodeOutputEvent(dvs | high(1)), Codec::decodeOutputEvent(dvs));
    EXPECT_NE(Codec::decodeOutputEvent(kind(5) | high(9)), OutputEvent(NeuronValue{}));
}

TEST(MirelCodec, ReadBackWordsHaveOneLayoutEach)
{
    struct Row {
        std::function<OutputEvent(std::uint64_t)> decode;
        std::uint64_t word;
        OutputEvent expected;
    };
    const std::vector<Row> rows = {
        // data 9 bits (bits 9-15 ignored), index 16-21, layer 22-25, nothing above.
        {Codec::decodeRegisterValueEvent, high(0xFFFFFFFF) | 1u << 26 | 11u << 22 | 42u << 16 | 0xFE00 | 0x1FF,
         RegisterValue{11, 42, 0x1FF, 0}},
        {Codec::decodeMemoryValueEvent, high(5) | 7u << 22 | 0x1ABCu << 9 | 0x155, MemoryValue{7, 0x1ABC, 0x155, 0}},
        // layer 0-3, address 4-16, block 17-19, wordPart 20-21, type 22-23, bit 24 unused,
        // expected 25-33 below data 34-42, errorCode 43-44.
        {Codec::decodeBistValueEvent,
         std::uint64_t{2} << 43 | std::uint64_t{0x055} << 34 | std::uint64_t{0x1AA} << 25 | 1u << 24 | 3u << 22 |
             2u << 20 | 6u << 17 | 0x1234u << 4 | 5,
         BistValue{5, 0x1234, 6, 2, 3, 0x055, 0x1AA, 2}},
        {Codec::decodeBistValueEvent, ~std::uint64_t{0}, BistValue{15, 0x1FFF, 7, 3, 3, 0x1FF, 0x1FF, 3}},
        {Codec::decodeProbeValueEvent, high(1) | 0xFE00 | 0xAu << 5 | 0x1F, ProbeValue{10, 31}},
        {Codec::decodeReadoutValueEvent, 0xFFFFFFFF12345678, ReadoutValue{0x12345678}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].decode(rows[i].word), rows[i].expected) << "row " << i;
}

constexpr std::uint64_t selector(std::uint64_t s) { return s << 38; }
constexpr std::uint64_t memoryLayer(std::uint64_t layer) { return layer << 37; }
constexpr std::uint64_t subKind(std::uint64_t k) { return k << 35; }

TEST(MirelCodec, InputWordsFollowTheSelectorAndSubKind)
{
    struct Row {
        std::uint64_t word;
        bool spike;
        InputEvent expected;
    };
    const std::uint64_t routerFields = 15u << 24 | 0x3FFu << 14 | 0x55u << 7 | 0x2A;
    const std::uint64_t spikeTime = std::uint64_t{0x3FFFFF} << 41 | std::uint64_t{0x201} << 28;
    const std::vector<Row> rows = {
        {0, false, WriteNeuronValue{}},
        {selector(7) | 1u << 14, false, ResetSensorPixel{}},
        {selector(7) | 0x7Fu << 7 | 3, false, KillSensorPixel{0x7F, 3}},
        {selector(6) | routerFields | spikeTime, false, RouterEvent{15, 0x3FF, 0x55, 0x2A}},
        // The flag reads the timestamp's low 10 bits from 28-37 and its high 22 from 41-62;
        // bit 63 plays no part.
        {selector(6) | routerFields | spikeTime | std::uint64_t{1} << 63, true,
         Spike{15, 0x3FF, 0x55, 0x2A, 0xFFFFFC00 | 0x201}},
        {selector(6), true, Spike{}},
        // Sub-kind 0: state 0-15, kill 16, 18-bit address 17-34.
        {memoryLayer(11) | subKind(0) | std::uint64_t{0x3FFFF} << 17 | 1u << 16 | 0x8000, false,
         WriteNeuronValue{11, 0x3FFFF, true, -32768}},
        // Sub-kind 1: a 5-bit tag.
        {memoryLayer(2) | subKind(1) | 5u << 17 | 0xFF, false, ReadNeuronValue{2, 5, 31}},
        // Sub-kind 2: bit 30 tells the weight read from the write; 21-bit address 9-29.
        {memoryLayer(3) | subKind(2) | 0x1FFFFFu << 9 | 1u << 8 | 0xFF, false, WriteWeightValue{3, 0x1FFFFF, true, -1}},
        {memoryLayer(3) | subKind(2) | 1u << 30 | 7u << 9 | 0xFF, false, ReadWeightValue{3, 7, 0xFF}},
        // Sub-kind 3: bit 27 tells the bias read from the write; 10-bit address 17-26.
        {memoryLayer(4) | subKind(3) | 0x3FFu << 17 | 1u << 16 | 0x1234, false, WriteBiasValue{4, 0x3FF, true, 0x1234}},
        {memoryLayer(4) | subKind(3) | 1u << 27 | 9u << 17 | 0xFF, false, ReadBiasValue{4, 9, 31}},
        // Layers 12 and 13 in bits 37-40 make a router-level word, 14 and 15 a pixel word.
        {memoryLayer(12) | subKind(3) | 1u << 24 | 5, false, RouterEvent{1, 0, 0, 5}},
        {memoryLayer(13) | subKind(1) | 5, false, RouterEvent{0, 0, 0, 5}},
        {memoryLayer(14) | subKind(2) | 1u << 14, false, ResetSensorPixel{}},
        {memoryLayer(15) | subKind(3) | 6, false, KillSensorPixel{0, 6}},
        // A register write's word (bit 60 is not examined) reads as a neuron write.
        // Index 4 lands on address bit 1, layer 3 on address bits 5 and 6.
        {Codec::encodeInputInterfaceEvent(WriteRegisterValue{3, 4, 0x1234}), false, WriteNeuronValue{0, 2 | 3 << 5, false, 0x1234}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(Codec::decodeInputEvent(rows[i].word, rows[i].spike), rows[i].expected) << "row " << i;
}

TEST(MirelCodec, EventsEncodeToTheirWords)
{
    struct Row {
        InputEvent event;
        std::uint64_t word;
    };
    const std::vector<Row> rows = {
        {RouterEvent{}, 0x18000000000},
        {RouterEvent{15, 0x3FF, 127, 127}, 0x18000000000 | 15u << 24 | 0x3FFu << 14 | 127u << 7 | 127},
        {Spike{1, 2, 3, 4, 0}, 0x18000000000 | 1u << 24 | 2u << 14 | 3u << 7 | 4},
        {Spike{0, 0, 0, 0, 0xFFFFFFFF}, 0x18000000000 | std::uint64_t{0x3FF} << 28 | std::uint64_t{0x3FFFFF} << 41},
        {KillSensorPixel{2, 1}, 0x1C000000000 | 2u << 7 | 1},
        {ResetSensorPixel{}, 0x1C000004000},
        {WriteNeuronValue{1, 3, true, -1}, std::uint64_t{1} << 37 | 3u << 17 | 1u << 16 | 0xFFFF},
        {ReadNeuronValue{2, 3, 4}, std::uint64_t{2} << 37 | 0x800000000 | 3u << 17 | 4},
        {WriteWeightValue{3, 5, true, -128}, std::uint64_t{3} << 37 | 0x1000000000 | 5u << 9 | 1u << 8 | 0x80},
        {ReadWeightValue{4, 5, 255}, std::uint64_t{4} << 37 | 0x1040000000 | 5u << 9 | 255},
        {WriteBiasValue{5, 6, false, -2}, std::uint64_t{5} << 37 | 0x1800000000 | 6u << 17 | 0xFFFE},
        {ReadBiasValue{6, 7, 31}, std::uint64_t{6} << 37 | 0x1808000000 | 7u << 17 | 31},
        {WriteRegisterValue{15, 63, 0xFFFF}, 0x1000000000000000 | 15u << 22 | 63u << 16 | 0xFFFF},
        {ReadRegisterValue{1, 2}, 0},
        {WriteMemoryValue{1, 2, 3}, 0},
        {ReadMemoryValue{1, 2}, 0},
        {ReadProbe{3}, 0},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(Codec::encodeInputInterfaceEvent(rows[i].event), rows[i].word) << "row " << i;
}

TEST(MirelCodec, InRangeEventsComeBackFromTheirWords)
{
    const std::vector<InputEvent> events = {
        RouterEvent{}, RouterEvent{15, 1023, 127, 127}, RouterEvent{8, 512, 64, 1}, KillSensorPixel{127, 127},
        KillSensorPixel{}, ResetSensorPixel{}, WriteNeuronValue{11, 0x3FFFF, true, -32768},
        WriteNeuronValue{0, 0, false, 32767}, ReadNeuronValue{11, 0x3FFFF, 31}, ReadNeuronValue{5, 1, 0},
        WriteWeightValue{11, 0x1FFFFF, true, -128}, WriteWeightValue{7, 9, false, 127},
        ReadWeightValue{11, 0x1FFFFF, 255}, ReadWeightValue{0, 0, 0}, WriteBiasValue{11, 1023, true, -32768},
        WriteBiasValue{1, 2, false, 32767}, ReadBiasValue{11, 1023, 31}, ReadBiasValue{3, 4, 5}};
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(Codec::decodeInputEvent(Codec::encodeInputInterfaceEvent(events[i]), false), events[i]) << "event " << i;

    // A Spike's timestamp goes where the flag reads it; without the flag it is a router event.
    for (const Spike spike : {Spike{15, 1023, 127, 127, 0xFFFFFFFF}, Spike{3, 4, 5, 6, 0x12345678}, Spike{}}) {
        const std::uint64_t word = Codec::encodeInputInterfaceEvent(spike);
        EXPECT_EQ(Codec::decodeInputEvent(word, true), InputEvent(spike));
        EXPECT_EQ(Codec::decodeInputEvent(word, false), InputEvent(RouterEvent{spike.layer, spike.feature, spike.y, spike.x}));
    }
    // A freshly encoded router word read with the flag is a Spike at time 0.
    EXPECT_EQ(Codec::decodeInputEvent(Codec::encodeInputInterfaceEvent(RouterEvent{9, 8, 7, 6}), true), InputEvent(Spike{9, 8, 7, 6, 0}));
}

// A family that leaves the Spike's timestamp out of its input word.
struct UntimedTag : mirel::Tag {
    static constexpr bool spikeTimestampInInputWord = false;
};

TEST(MirelCodec, TheTagChoosesWhetherASpikeCarriesItsTimestamp)
{
    const InputEvent spike = Spike{1, 2, 3, 4, 0xFFFFFFFF};
    const chip::mireldesign::event::InputEvent<UntimedTag> untimed =
        chip::mireldesign::event::Spike<UntimedTag>{1, 2, 3, 4, 0xFFFFFFFF};
    EXPECT_EQ(chip::mireldesign::Codec<UntimedTag>::encodeInputInterfaceEvent(untimed),
              Codec::encodeInputInterfaceEvent(RouterEvent{1, 2, 3, 4}));
    EXPECT_NE(Codec::encodeInputInterfaceEvent(spike), Codec::encodeInputInterfaceEvent(RouterEvent{1, 2, 3, 4}));
}

std::string refusal(const InputEvent& event)
{
    try {
        Codec::checkEncodable(event);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "accepted";
}

TEST(MirelCodec, MembersThatDoNotFitTheirFieldsAreRefusedAndNothingIsEncoded)
{
    struct Row {
        InputEvent event;
        std::string text;
    };
    const std::vector<Row> rows = {
        {Spike{16, 0, 0, 0, 0}, "Spike.layer = 16 does not fit its 4-bit field (0 to 15)"},
        {Spike{0, 1024, 0, 0, 0}, "Spike.feature = 1024 does not fit its 10-bit field (0 to 1023)"},
        {RouterEvent{0, 0, 128, 0}, "RouterEvent.y = 128 does not fit its 7-bit field (0 to 127)"},
        {RouterEvent{0, 0, 0, 200}, "RouterEvent.x = 200 does not fit its 7-bit field (0 to 127)"},
        {RouterEvent{255, 0, 0, 0}, "RouterEvent.layer = 255 does not fit its 4-bit field (0 to 15)"},
        {KillSensorPixel{128, 0}, "KillSensorPixel.y = 128 does not fit its 7-bit field (0 to 127)"},
        {KillSensorPixel{0, 255}, "KillSensorPixel.x = 255 does not fit its 7-bit field (0 to 127)"},
        {WriteNeuronValue{12, 0, false, 0}, "WriteNeuronValue.layer = 12 is out of range (0 to 11)"},
        {WriteNeuronValue{0, 0x40000, false, 0}, "WriteNeuronValue.address = 262144 does not fit its 18-bit field (0 to 262143)"},
        {ReadNeuronValue{16, 0, 0}, "ReadNeuronValue.layer = 16 is out of range (0 to 11)"},
        {ReadNeuronValue{0, 0x40000, 0}, "ReadNeuronValue.address = 262144 does not fit its 18-bit field (0 to 262143)"},
        {ReadNeuronValue{0, 0, 32}, "ReadNeuronValue.monitor_tag = 32 does not fit its 5-bit field (0 to 31)"},
        {WriteWeightValue{13, 0, false, 0}, "WriteWeightValue.layer = 13 is out of range (0 to 11)"},
        {WriteWeightValue{0, 0x200000, false, 0}, "WriteWeightValue.address = 2097152 does not fit its 21-bit field (0 to 2097151)"},
        {ReadWeightValue{14, 0, 0}, "ReadWeightValue.layer = 14 is out of range (0 to 11)"},
        {ReadWeightValue{0, 0xFFFFFFFF, 0}, "ReadWeightValue.address = 4294967295 does not fit its 21-bit field (0 to 2097151)"},
        {WriteBiasValue{15, 0, false, 0}, "WriteBiasValue.layer = 15 is out of range (0 to 11)"},
        {WriteBiasValue{0, 1024, false, 0}, "WriteBiasValue.address = 1024 does not fit its 10-bit field (0 to 1023)"},
        {ReadBiasValue{200, 0, 0}, "ReadBiasValue.layer = 200 is out of range (0 to 11)"},
        {ReadBiasValue{0, 1024, 0}, "ReadBiasValue.address = 1024 does not fit its 10-bit field (0 to 1023)"},
        {ReadBiasValue{0, 0, 32}, "ReadBiasValue.monitor_tag = 32 does not fit its 5-bit field (0 to 31)"},
        {WriteRegisterValue{0, 64, 0}, "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
        {WriteRegisterValue{16, 0, 0}, "WriteRegisterValue.layer = 16 does not fit its 4-bit field (0 to 15)"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(refusal(rows[i].event), rows[i].text) << "row " << i;
        EXPECT_THROW(Codec::encodeInputInterfaceEvent(rows[i].event), std::invalid_argument) << "row " << i;
        // One refused event refuses the whole batch: nothing is appended.
        std::vector<std::uint64_t> words{7};
        const std::vector<InputEvent> batch{RouterEvent{}, rows[i].event, ResetSensorPixel{}};
        EXPECT_THROW(Codec::encodeInputInterfaceEvents(batch, words), std::invalid_argument) << "row " << i;
        EXPECT_EQ(words, std::vector<std::uint64_t>{7}) << "row " << i;
    }
    // The largest values of each limit pass; the events without a word are never refused.
    for (const InputEvent& event :
         std::vector<InputEvent>{WriteRegisterValue{15, 63, 0xFFFF}, ReadRegisterValue{255, 255},
                                 WriteMemoryValue{255, 0xFFFF, 0xFFFF}, ReadMemoryValue{255, 0xFFFF}, ReadProbe{255},
                                 ReadWeightValue{11, 0x1FFFFF, 255}, Spike{15, 1023, 127, 127, 0xFFFFFFFF}})
        EXPECT_EQ(refusal(event), "accepted");
}

TEST(MirelCodec, BatchesDecodeIntoAReusedBatchAndAppend)
{
    const std::vector<std::uint64_t> words{0x08000000, kind(4) | 5, kind(7) | 1u << 8};
    std::vector<OutputEvent> events(10, OutputEvent(ReadoutValue{1}));
    events.reserve(16);
    const auto* storage = events.data();
    Codec::decodeOutputEvents(words, events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.data(), storage);
    EXPECT_EQ(events[0], OutputEvent(Spike{8, 0, 0, 0, 0}));
    EXPECT_EQ(events[1], OutputEvent(InputInterfaceEvent{5, true, 0}));
    EXPECT_EQ(events[2], OutputEvent(WeightValue{0, true, 0, 0}));

    Codec::appendOutputEvents(std::span(words).first(1), events);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3], events[0]);

    std::vector<std::uint64_t> encoded{1};
    const std::vector<InputEvent> batch{RouterEvent{1, 2, 3, 4}, ReadProbe{}, ResetSensorPixel{}};
    Codec::encodeInputInterfaceEvents(batch, encoded);
    EXPECT_EQ(encoded, (std::vector<std::uint64_t>{1, Codec::encodeInputInterfaceEvent(batch[0]), 0, 0x1C000004000}));
}

} // namespace
