/*
 * Checks the codec bit by bit against words put together by hand from shifts and masks. Small
 * helpers place one field each, and table-driven tests pair a word with the event it stands for,
 * once per direction. Output words and input words have decoders of their own, and so does each
 * read-back layout, because the same bits mean different things in each. The batch tests then hold
 * the batch encoder to the single-event encoder, and require that a refusal leaves the caller's
 * vector as it was. Timestamps are compared throughout, which relies on equality including them.
 */
#pragma once
// The word codec of the design (chip/mireldesign/EventCodec.hpp), for any family's tag:
// every output kind and read-back layout, the timestamps of the high half, the
// input-word selector rules, the encoder's words, round trips and refusals. Where a
// Spike's timestamp goes in its input word is each family's own test. A family
// instantiates it with one line:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, DesignCodec, mine::Tag);
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "chip/mireldesign/SuiteSupport.hpp"

namespace designtest {

namespace codecsuite {
// The value is widened before the shift, as shifting a 32-bit value by 32 is undefined. high(7) is
// 0x700000000.
constexpr std::uint64_t high(std::uint32_t timestamp) { return std::uint64_t{timestamp} << 32; }
// With bit 27 clear an output word is a spike and bits 24-26 are its layer, 0 to 7. With it set
// those three bits name the kind.
constexpr std::uint64_t escape = 1u << 27;
// k must lie in 0 to 7 to stay below the escape bit; kind(1) is 0x9000000.
constexpr std::uint64_t kind(std::uint64_t k) { return escape | k << 24; }
// Bits 38-40 of an input word. selector(6) is 0x18000000000, a router-level word, and selector(7)
// is 0x1C000000000, a pixel word.
constexpr std::uint64_t selector(std::uint64_t s) { return s << 38; }
// Four bits, 37-40, whose upper three are the selector's. Layers 0 to 11 leave the selector at 5
// or below, while 12 << 37 equals 6 << 38, so higher layers turn into router or pixel words.
constexpr std::uint64_t memoryLayer(std::uint64_t layer) { return layer << 37; }
// Bits 35-36, just below the layer: 0 neuron, 1 neuron read, 2 weight, 3 bias.
constexpr std::uint64_t subKind(std::uint64_t k) { return k << 35; }

// Turns the outcome of the check into text, so a row can compare one string whether the event
// passes or not. Another type of exception is not caught here and fails the test.
template <class Tag>
std::string refusal(const InputEvent<Tag>& event)
{
    try {
        Codec<Tag>::checkEncodable(event);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "accepted";
}
} // namespace codecsuite

template <class Tag>
class DesignCodec : public ::testing::Test {};
TYPED_TEST_SUITE_P(DesignCodec);

TYPED_TEST_P(DesignCodec, OutputWordsDecodeToTheirKindWithIgnoredBitsLeftOut)
{
    using namespace codecsuite;
    struct Row {
        std::uint64_t word;
        OutputEvent<TypeParam> expected;
    };
    // Kind 0 is a spike of layer 8, so 0x08000000 alone is already one. Spike coordinates have six
    // bits, with bits 6 and 13 ignored, while those of DVS events have seven, so 127 comes through
    // whole. Kinds 1 and 2 also set the DVS event's fourth member to 9 and 10. Values are two's
    // complement within their field: 0x8001 in 16 bits is 32769 - 65536 = -32767, and 0x80 in 8
    // bits is -128.
    const std::vector<Row> rows = {
        {0, Spike<TypeParam>{}},
        {0x08000000, Spike<TypeParam>{8, 0, 0, 0, 0}},
        // x 5 with bit 6, y 9 with bit 13, feature 0x3FF, layer 3, bits 28-31 set.
        {high(0xDEADBEEF) | 0xF0000000 | 3u << 24 | 0x3FFu << 14 | 1u << 13 | 9u << 7 | 1u << 6 | 5,
         Spike<TypeParam>{3, 0x3FF, 9, 5, 0xDEADBEEF}},
        {high(7) | kind(0) | 0x155u << 14 | 63u << 7 | 63, Spike<TypeParam>{8, 0x155, 63, 63, 7}},
        {high(1) | kind(1) | 1u << 14 | 0x55u << 7 | 127, DvsEvent<TypeParam>{true, 0x55, 127, 9, 1}},
        {high(2) | kind(2) | 127u << 7 | 1, DvsEvent<TypeParam>{false, 127, 1, 10, 2}},
        // Kind 3 keeps 21 value bits, kind 4 only 20.
        {high(3) | kind(3) | 0x1FFFFF, InputInterfaceEvent<TypeParam>{2097151, false, 3}},
        {high(4) | kind(4) | 0x1FFFFF, InputInterfaceEvent<TypeParam>{1048575, true, 4}},
        // Neurons and biases: value 0-15, kill 16, a 5-bit tag at 17-21 (bits 22-23 ignored).
        {high(5) | kind(5) | 0xC00000 | 0x1Fu << 17 | 1u << 16 | 0x8001, NeuronValue<TypeParam>{31, true, -32767, 5}},
        {high(6) | kind(6) | 0x0Au << 17 | 0x7FFF, BiasValue<TypeParam>{10, false, 32767, 6}},
        // Weights: value 0-7, kill 8, an 8-bit tag at 9-16 (bits 17-23 ignored).
        {high(8) | kind(7) | 0xFE0000 | 0xABu << 9 | 1u << 8 | 0x80, WeightValue<TypeParam>{0xAB, true, -128, 8}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Codec<TypeParam>::decodeOutputEvent(rows[i].word), rows[i].expected) << "row " << i;
        // The in-place form over an event of another kind gives the same.
        OutputEvent<TypeParam> reused = ReadoutValue<TypeParam>{42};
        Codec<TypeParam>::decodeOutputEventInto(rows[i].word, reused);
        EXPECT_EQ(reused, rows[i].expected) << "row " << i;
    }
}

// The tables compare events with ==, so a stamp left out of equality would let a wrongly decoded
// one pass unnoticed. The two words compared here differ in the high half only.
TYPED_TEST_P(DesignCodec, DecodedTimestampsTakePartInEquality)
{
    using namespace codecsuite;
    const std::uint64_t dvs = kind(1) | 1u << 14 | 2u << 7 | 3;
    EXPECT_EQ(Codec<TypeParam>::decodeOutputEvent(dvs), OutputEvent<TypeParam>(DvsEvent<TypeParam>{true, 2, 3, 9, 0}));
    EXPECT_NE(Codec<TypeParam>::decodeOutputEvent(dvs | high(1)), Codec<TypeParam>::decodeOutputEvent(dvs));
    // Kind 5 with all its fields zero differs from a default NeuronValue by the stamp 9 alone.
    EXPECT_NE(Codec<TypeParam>::decodeOutputEvent(kind(5) | high(9)), OutputEvent<TypeParam>(NeuronValue<TypeParam>{}));
}

TYPED_TEST_P(DesignCodec, ReadBackWordsHaveOneLayoutEach)
{
    using namespace codecsuite;
    struct Row {
        // The decoder is part of the row because nothing in a read-back word tells its layout; the
        // caller has to know what it asked for.
        std::function<OutputEvent<TypeParam>(std::uint64_t)> decode;
        std::uint64_t word;
        OutputEvent<TypeParam> expected;
    };
    // Ignored bits are set on purpose in several rows, so a mask one bit too wide shows up. In the
    // register row bit 26, bits 9-15 and the whole high half must vanish. The all-ones word gives
    // each field of the BIST layout its largest value, which fixes every width at once. Its upper
    // fields are built from 64-bit values because they reach past bit 31, where a 32-bit shift
    // would lose them.
    const std::vector<Row> rows = {
        // data 9 bits (bits 9-15 ignored), index 16-21, layer 22-25, nothing above.
        {Codec<TypeParam>::decodeRegisterValueEvent, high(0xFFFFFFFF) | 1u << 26 | 11u << 22 | 42u << 16 | 0xFE00 | 0x1FF,
         RegisterValue<TypeParam>{11, 42, 0x1FF, 0}},
        {Codec<TypeParam>::decodeMemoryValueEvent, high(5) | 7u << 22 | 0x1ABCu << 9 | 0x155, MemoryValue<TypeParam>{7, 0x1ABC, 0x155, 0}},
        // layer 0-3, address 4-16, block 17-19, wordPart 20-21, type 22-23, bit 24 unused,
        // expected 25-33 below data 34-42, errorCode 43-44.
        {Codec<TypeParam>::decodeBistValueEvent,
         std::uint64_t{2} << 43 | std::uint64_t{0x055} << 34 | std::uint64_t{0x1AA} << 25 | 1u << 24 | 3u << 22 |
             2u << 20 | 6u << 17 | 0x1234u << 4 | 5,
         BistValue<TypeParam>{5, 0x1234, 6, 2, 3, 0x055, 0x1AA, 2}},
        {Codec<TypeParam>::decodeBistValueEvent, ~std::uint64_t{0}, BistValue<TypeParam>{15, 0x1FFF, 7, 3, 3, 0x1FF, 0x1FF, 3}},
        {Codec<TypeParam>::decodeProbeValueEvent, high(1) | 0xFE00 | 0xAu << 5 | 0x1F, ProbeValue<TypeParam>{10, 31}},
        {Codec<TypeParam>::decodeReadoutValueEvent, 0xFFFFFFFF12345678, ReadoutValue<TypeParam>{0x12345678}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].decode(rows[i].word), rows[i].expected) << "row " << i;
}

TYPED_TEST_P(DesignCodec, EveryOutputKindCarriesTheTimestampOfTheHighHalf)
{
    using namespace codecsuite;
    struct Row {
        std::uint64_t word;
        OutputEvent<TypeParam> expected;
    };
    // Has its top bit set, so a stamp cut to 31 bits or widened as a signed number would not
    // match.
    const std::uint32_t t = 0xFEDCBA98;
    const std::vector<Row> rows = {
        {high(t) | 2u << 24 | 5u << 14 | 6u << 7 | 7, Spike<TypeParam>{2, 5, 6, 7, t}},
        {high(t) | kind(0) | 5u << 14, Spike<TypeParam>{8, 5, 0, 0, t}},
        {high(t) | kind(1) | 1u << 14 | 3u << 7 | 4, DvsEvent<TypeParam>{true, 3, 4, 9, t}},
        {high(t) | kind(2) | 3u << 7 | 4, DvsEvent<TypeParam>{false, 3, 4, 10, t}},
        {high(t) | kind(3) | 0x1ABCDE, InputInterfaceEvent<TypeParam>{0x1ABCDE, false, t}},
        {high(t) | kind(4) | 0x1ABCDE, InputInterfaceEvent<TypeParam>{0xABCDE, true, t}},
        {high(t) | kind(5) | 9u << 17 | 1u << 16 | 0xFFFE, NeuronValue<TypeParam>{9, true, -2, t}},
        {high(t) | kind(6) | 9u << 17 | 0x7FFF, BiasValue<TypeParam>{9, false, 32767, t}},
        {high(t) | kind(7) | 0xABu << 9 | 1u << 8 | 0x80, WeightValue<TypeParam>{0xAB, true, -128, t}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Codec<TypeParam>::decodeOutputEvent(rows[i].word), rows[i].expected) << "row " << i;
        // The same word with another stamp is another event.
        EXPECT_NE(Codec<TypeParam>::decodeOutputEvent(rows[i].word ^ high(1)), rows[i].expected) << "row " << i;
    }
}

TYPED_TEST_P(DesignCodec, RegisterAndMemoryReadBacksHaveTimestampZero)
{
    using namespace codecsuite;
    // Fills the high half with ones, which a decoder treating these words like output events would
    // return as the stamp 0xFFFFFFFF instead of 0.
    const std::uint64_t upper = high(0xFFFFFFFF);
    EXPECT_EQ(Codec<TypeParam>::decodeRegisterValueEvent(upper | 13u << 22 | 63u << 16 | 0x1FF), OutputEvent<TypeParam>(RegisterValue<TypeParam>{13, 63, 0x1FF, 0}));
    EXPECT_EQ(Codec<TypeParam>::decodeMemoryValueEvent(upper | 12u << 22 | 0x1ABCu << 9 | 0x155),
              OutputEvent<TypeParam>(MemoryValue<TypeParam>{12, 0x1ABC, 0x155, 0}));
}

TYPED_TEST_P(DesignCodec, InputWordsFollowTheSelectorAndSubKind)
{
    using namespace codecsuite;
    struct Row {
        std::uint64_t word;
        // Passed to the decoder next to the word: a word of selector 6 is a RouterEvent without
        // the flag and a Spike with it, and the word itself does not say which.
        bool spike;
        InputEvent<TypeParam> expected;
    };
    // Layer at bits 24-27, feature at 14-23, y at 7-13 and x at 0-6. RouterEvent and Spike share
    // these places.
    const std::uint64_t routerFields = 15u << 24 | 0x3FFu << 14 | 0x55u << 7 | 0x2A;
    // The timestamp is split around the selector in bits 38-40. The upper part, 0x3FFFFF, moves up
    // by 10 to 0xFFFFFC00, and with the lower part 0x201 the whole is 0xFFFFFE01. Without the flag
    // the same bits are ignored.
    const std::uint64_t spikeTime = std::uint64_t{0x3FFFFF} << 41 | std::uint64_t{0x201} << 28;
    // The selector is looked at first: 7 is a pixel word, where bit 14 tells reset from kill, and
    // 6 is a router-level word. Below that the sub-kind decides. For the words at layers 12 to 15
    // the sub-kind bits are set but have no effect. In the last row the register word has 4 << 16
    // and 3 << 22; read from bit 17 up that is address 2 + 96 = 98, and the kill flag stays false
    // because index bit 0, at bit 16, is clear.
    const std::vector<Row> rows = {
        {0, false, WriteNeuronValue<TypeParam>{}},
        {selector(7) | 1u << 14, false, ResetSensorPixel<TypeParam>{}},
        {selector(7) | 0x7Fu << 7 | 3, false, KillSensorPixel<TypeParam>{0x7F, 3}},
        {selector(6) | routerFields | spikeTime, false, RouterEvent<TypeParam>{15, 0x3FF, 0x55, 0x2A}},
        // The flag reads the timestamp's low 10 bits from 28-37 and its high 22 from 41-62;
        // bit 63 plays no part.
        {selector(6) | routerFields | spikeTime | std::uint64_t{1} << 63, true,
         Spike<TypeParam>{15, 0x3FF, 0x55, 0x2A, 0xFFFFFC00 | 0x201}},
        {selector(6), true, Spike<TypeParam>{}},
        // Sub-kind 0: state 0-15, kill 16, 18-bit address 17-34.
        {memoryLayer(11) | subKind(0) | std::uint64_t{0x3FFFF} << 17 | 1u << 16 | 0x8000, false,
         WriteNeuronValue<TypeParam>{11, 0x3FFFF, true, -32768}},
        // Sub-kind 1: a 5-bit tag.
        {memoryLayer(2) | subKind(1) | 5u << 17 | 0xFF, false, ReadNeuronValue<TypeParam>{2, 5, 31}},
        // Sub-kind 2: bit 30 tells the weight read from the write; 21-bit address 9-29.
        {memoryLayer(3) | subKind(2) | 0x1FFFFFu << 9 | 1u << 8 | 0xFF, false, WriteWeightValue<TypeParam>{3, 0x1FFFFF, true, -1}},
        {memoryLayer(3) | subKind(2) | 1u << 30 | 7u << 9 | 0xFF, false, ReadWeightValue<TypeParam>{3, 7, 0xFF}},
        // Sub-kind 3: bit 27 tells the bias read from the write; 10-bit address 17-26.
        {memoryLayer(4) | subKind(3) | 0x3FFu << 17 | 1u << 16 | 0x1234, false, WriteBiasValue<TypeParam>{4, 0x3FF, true, 0x1234}},
        {memoryLayer(4) | subKind(3) | 1u << 27 | 9u << 17 | 0xFF, false, ReadBiasValue<TypeParam>{4, 9, 31}},
        // Layers 12 and 13 in bits 37-40 make a router-level word, 14 and 15 a pixel word.
        {memoryLayer(12) | subKind(3) | 1u << 24 | 5, false, RouterEvent<TypeParam>{1, 0, 0, 5}},
        {memoryLayer(13) | subKind(1) | 5, false, RouterEvent<TypeParam>{0, 0, 0, 5}},
        {memoryLayer(14) | subKind(2) | 1u << 14, false, ResetSensorPixel<TypeParam>{}},
        {memoryLayer(15) | subKind(3) | 6, false, KillSensorPixel<TypeParam>{0, 6}},
        // A register write's word (bit 60 is not examined) reads as a neuron write.
        // Index 4 lands on address bit 1, layer 3 on address bits 5 and 6.
        {Codec<TypeParam>::encodeInputInterfaceEvent(WriteRegisterValue<TypeParam>{3, 4, 0x1234}), false, WriteNeuronValue<TypeParam>{0, 2 | 3 << 5, false, 0x1234}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(Codec<TypeParam>::decodeInputEvent(rows[i].word, rows[i].spike), rows[i].expected) << "row " << i;
}

TYPED_TEST_P(DesignCodec, EventsEncodeToTheirWords)
{
    using namespace codecsuite;
    struct Row {
        InputEvent<TypeParam> event;
        std::uint64_t word;
    };
    // Negative values must be cut to their field before they are joined in: -1 becomes 0xFFFF,
    // where a sign-extended value would run over the kill flag, address and layer. 0x1040000000 is
    // sub-kind 2 with the read bit 30, and 0x1808000000 is sub-kind 3 with the read bit 27.
    // Register writes are marked by bit 60. The last four events have no word of their own and
    // give 0. The Spike row uses time 0, leaving the place of its timestamp out of the test.
    const std::vector<Row> rows = {
        {RouterEvent<TypeParam>{}, 0x18000000000},
        {RouterEvent<TypeParam>{15, 0x3FF, 127, 127}, 0x18000000000 | 15u << 24 | 0x3FFu << 14 | 127u << 7 | 127},
        {Spike<TypeParam>{1, 2, 3, 4, 0}, 0x18000000000 | 1u << 24 | 2u << 14 | 3u << 7 | 4},
        {KillSensorPixel<TypeParam>{2, 1}, 0x1C000000000 | 2u << 7 | 1},
        {ResetSensorPixel<TypeParam>{}, 0x1C000004000},
        {WriteNeuronValue<TypeParam>{1, 3, true, -1}, std::uint64_t{1} << 37 | 3u << 17 | 1u << 16 | 0xFFFF},
        {ReadNeuronValue<TypeParam>{2, 3, 4}, std::uint64_t{2} << 37 | 0x800000000 | 3u << 17 | 4},
        {WriteWeightValue<TypeParam>{3, 5, true, -128}, std::uint64_t{3} << 37 | 0x1000000000 | 5u << 9 | 1u << 8 | 0x80},
        {ReadWeightValue<TypeParam>{4, 5, 255}, std::uint64_t{4} << 37 | 0x1040000000 | 5u << 9 | 255},
        {WriteBiasValue<TypeParam>{5, 6, false, -2}, std::uint64_t{5} << 37 | 0x1800000000 | 6u << 17 | 0xFFFE},
        {ReadBiasValue<TypeParam>{6, 7, 31}, std::uint64_t{6} << 37 | 0x1808000000 | 7u << 17 | 31},
        {WriteRegisterValue<TypeParam>{15, 63, 0xFFFF}, 0x1000000000000000 | 15u << 22 | 63u << 16 | 0xFFFF},
        {ReadRegisterValue<TypeParam>{1, 2}, 0},
        {WriteMemoryValue<TypeParam>{1, 2, 3}, 0},
        {ReadMemoryValue<TypeParam>{1, 2}, 0},
        {ReadProbe<TypeParam>{3}, 0},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(Codec<TypeParam>::encodeInputInterfaceEvent(rows[i].event), rows[i].word) << "row " << i;
}

TYPED_TEST_P(DesignCodec, InRangeEventsComeBackFromTheirWords)
{
    using namespace codecsuite;
    // Holds only events that can return from their word when read without the flag. A Spike would
    // come back as a RouterEvent, a register write as a neuron write, and an event encoded as 0 as
    // an empty neuron write. The values are mostly the ends of each field's range.
    const std::vector<InputEvent<TypeParam>> events = {
        RouterEvent<TypeParam>{}, RouterEvent<TypeParam>{15, 1023, 127, 127}, RouterEvent<TypeParam>{8, 512, 64, 1}, KillSensorPixel<TypeParam>{127, 127},
        KillSensorPixel<TypeParam>{}, ResetSensorPixel<TypeParam>{}, WriteNeuronValue<TypeParam>{11, 0x3FFFF, true, -32768},
        WriteNeuronValue<TypeParam>{0, 0, false, 32767}, ReadNeuronValue<TypeParam>{11, 0x3FFFF, 31}, ReadNeuronValue<TypeParam>{5, 1, 0},
        WriteWeightValue<TypeParam>{11, 0x1FFFFF, true, -128}, WriteWeightValue<TypeParam>{7, 9, false, 127},
        ReadWeightValue<TypeParam>{11, 0x1FFFFF, 255}, ReadWeightValue<TypeParam>{0, 0, 0}, WriteBiasValue<TypeParam>{11, 1023, true, -32768},
        WriteBiasValue<TypeParam>{1, 2, false, 32767}, ReadBiasValue<TypeParam>{11, 1023, 31}, ReadBiasValue<TypeParam>{3, 4, 5}};
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(Codec<TypeParam>::decodeInputEvent(Codec<TypeParam>::encodeInputInterfaceEvent(events[i]), false), events[i]) << "event " << i;

    // A freshly encoded router word read with the flag is a Spike at time 0.
    EXPECT_EQ(Codec<TypeParam>::decodeInputEvent(Codec<TypeParam>::encodeInputInterfaceEvent(RouterEvent<TypeParam>{9, 8, 7, 6}), true), InputEvent<TypeParam>(Spike<TypeParam>{9, 8, 7, 6, 0}));
}

TYPED_TEST_P(DesignCodec, MembersThatDoNotFitTheirFieldsAreRefusedAndNothingIsEncoded)
{
    using namespace codecsuite;
    struct Row {
        InputEvent<TypeParam> event;
        std::string text;
    };
    // Fields are checked in two ways. Most limits follow from the width, so 18 bits stop at 262143
    // and 262144 is refused. The layers of neuron, weight and bias events stop at 11 although
    // their field has four bits, since 12 to 15 would change the selector. Layers of router
    // events, spikes and register writes may go up to 15. The texts are compared in full, so
    // rewording a message breaks this table, and byte-sized members must be printed as numbers,
    // not characters.
    const std::vector<Row> rows = {
        {Spike<TypeParam>{16, 0, 0, 0, 0}, "Spike.layer = 16 does not fit its 4-bit field (0 to 15)"},
        {Spike<TypeParam>{0, 1024, 0, 0, 0}, "Spike.feature = 1024 does not fit its 10-bit field (0 to 1023)"},
        {RouterEvent<TypeParam>{0, 0, 128, 0}, "RouterEvent.y = 128 does not fit its 7-bit field (0 to 127)"},
        {RouterEvent<TypeParam>{0, 0, 0, 200}, "RouterEvent.x = 200 does not fit its 7-bit field (0 to 127)"},
        {RouterEvent<TypeParam>{255, 0, 0, 0}, "RouterEvent.layer = 255 does not fit its 4-bit field (0 to 15)"},
        {KillSensorPixel<TypeParam>{128, 0}, "KillSensorPixel.y = 128 does not fit its 7-bit field (0 to 127)"},
        {KillSensorPixel<TypeParam>{0, 255}, "KillSensorPixel.x = 255 does not fit its 7-bit field (0 to 127)"},
        {WriteNeuronValue<TypeParam>{12, 0, false, 0}, "WriteNeuronValue.layer = 12 is out of range (0 to 11)"},
        {WriteNeuronValue<TypeParam>{0, 0x40000, false, 0}, "WriteNeuronValue.address = 262144 does not fit its 18-bit field (0 to 262143)"},
        {ReadNeuronValue<TypeParam>{16, 0, 0}, "ReadNeuronValue.layer = 16 is out of range (0 to 11)"},
        {ReadNeuronValue<TypeParam>{0, 0x40000, 0}, "ReadNeuronValue.address = 262144 does not fit its 18-bit field (0 to 262143)"},
        {ReadNeuronValue<TypeParam>{0, 0, 32}, "ReadNeuronValue.monitor_tag = 32 does not fit its 5-bit field (0 to 31)"},
        {WriteWeightValue<TypeParam>{13, 0, false, 0}, "WriteWeightValue.layer = 13 is out of range (0 to 11)"},
        {WriteWeightValue<TypeParam>{0, 0x200000, false, 0}, "WriteWeightValue.address = 2097152 does not fit its 21-bit field (0 to 2097151)"},
        {ReadWeightValue<TypeParam>{14, 0, 0}, "ReadWeightValue.layer = 14 is out of range (0 to 11)"},
        {ReadWeightValue<TypeParam>{0, 0xFFFFFFFF, 0}, "ReadWeightValue.address = 4294967295 does not fit its 21-bit field (0 to 2097151)"},
        {WriteBiasValue<TypeParam>{15, 0, false, 0}, "WriteBiasValue.layer = 15 is out of range (0 to 11)"},
        {WriteBiasValue<TypeParam>{0, 1024, false, 0}, "WriteBiasValue.address = 1024 does not fit its 10-bit field (0 to 1023)"},
        {ReadBiasValue<TypeParam>{200, 0, 0}, "ReadBiasValue.layer = 200 is out of range (0 to 11)"},
        {ReadBiasValue<TypeParam>{0, 1024, 0}, "ReadBiasValue.address = 1024 does not fit its 10-bit field (0 to 1023)"},
        {ReadBiasValue<TypeParam>{0, 0, 32}, "ReadBiasValue.monitor_tag = 32 does not fit its 5-bit field (0 to 31)"},
        {WriteRegisterValue<TypeParam>{0, 64, 0}, "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
        {WriteRegisterValue<TypeParam>{16, 0, 0}, "WriteRegisterValue.layer = 16 does not fit its 4-bit field (0 to 15)"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(refusal(rows[i].event), rows[i].text) << "row " << i;
        EXPECT_THROW(Codec<TypeParam>::encodeInputInterfaceEvent(rows[i].event), std::invalid_argument) << "row " << i;
        // One refused event refuses the whole batch: nothing is appended.
        std::vector<std::uint64_t> words{7};
        // A valid event stands before the refused one, so an encoder that appends as it goes would
        // leave that event's word behind.
        const std::vector<InputEvent<TypeParam>> batch{RouterEvent<TypeParam>{}, rows[i].event, ResetSensorPixel<TypeParam>{}};
        EXPECT_THROW(Codec<TypeParam>::encodeInputInterfaceEvents(batch, words), std::invalid_argument) << "row " << i;
        EXPECT_EQ(words, std::vector<std::uint64_t>{7}) << "row " << i;
    }
    // The largest values of each limit pass; the events without a word are never refused.
    for (const InputEvent<TypeParam>& event :
         std::vector<InputEvent<TypeParam>>{WriteRegisterValue<TypeParam>{15, 63, 0xFFFF}, ReadRegisterValue<TypeParam>{255, 255},
                                 WriteMemoryValue<TypeParam>{255, 0xFFFF, 0xFFFF}, ReadMemoryValue<TypeParam>{255, 0xFFFF}, ReadProbe<TypeParam>{255},
                                 ReadWeightValue<TypeParam>{11, 0x1FFFFF, 255}})
        EXPECT_EQ(refusal(event), "accepted");
}

TYPED_TEST_P(DesignCodec, BatchesDecodeIntoAReusedBatchAndAppend)
{
    using namespace codecsuite;
    // A spike of layer 8, an interface value of 5 from kind 4, and a weight with only its kill
    // flag set.
    const std::vector<std::uint64_t> words{0x08000000, kind(4) | 5, kind(7) | 1u << 8};
    // Ten stale events for three words: the decoder has to shrink the vector as well as overwrite
    // what it keeps.
    std::vector<OutputEvent<TypeParam>> events(10, OutputEvent<TypeParam>(ReadoutValue<TypeParam>{1}));
    // Must come before data() is taken, as it may move the storage.
    events.reserve(16);
    const auto* storage = events.data();
    Codec<TypeParam>::decodeOutputEvents(words, events);
    ASSERT_EQ(events.size(), 3u);
    // The same address shows that decoding wrote into the existing storage instead of replacing
    // the vector's memory, even though its size changed.
    EXPECT_EQ(events.data(), storage);
    EXPECT_EQ(events[0], OutputEvent<TypeParam>(Spike<TypeParam>{8, 0, 0, 0, 0}));
    EXPECT_EQ(events[1], OutputEvent<TypeParam>(InputInterfaceEvent<TypeParam>{5, true, 0}));
    EXPECT_EQ(events[2], OutputEvent<TypeParam>(WeightValue<TypeParam>{0, true, 0, 0}));

    // Unlike decodeOutputEvents, this form keeps the three events already there and adds one
    // behind them.
    Codec<TypeParam>::appendOutputEvents(std::span(words).first(1), events);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3], events[0]);

    std::vector<std::uint64_t> encoded{1};
    const std::vector<InputEvent<TypeParam>> batch{RouterEvent<TypeParam>{1, 2, 3, 4}, ReadProbe<TypeParam>{}, ResetSensorPixel<TypeParam>{}};
    Codec<TypeParam>::encodeInputInterfaceEvents(batch, encoded);
    // The word already in the vector stays in front. ReadProbe has no word but still adds a 0, so
    // the words keep step with the events of the batch.
    EXPECT_EQ(encoded, (std::vector<std::uint64_t>{1, Codec<TypeParam>::encodeInputInterfaceEvent(batch[0]), 0, 0x1C000004000}));
}

TYPED_TEST_P(DesignCodec, ABatchGivesEachEventsWordAndIsRefusedForItsFirstEventThatDoesNotFit)
{
    using namespace codecsuite;
    using Events = std::vector<InputEvent<TypeParam>>;
    // Runs of every alternative, of one event and of many; a run of memory words over every
    // layer that has them, whose values together fill more bits than any one of them.
    Events batch;
    // One long run of a single type, at indexes 0 to 19, with fields that stay in range: the
    // largest feature is 19 * 51 = 969.
    for (std::uint8_t i = 0; i < 20; ++i) batch.push_back(RouterEvent<TypeParam>{static_cast<std::uint8_t>(i % 16), static_cast<std::uint16_t>(i * 51), static_cast<std::uint8_t>(127 - i), i});
    batch.push_back(Spike<TypeParam>{1, 2, 3, 4, 0});
    batch.push_back(KillSensorPixel<TypeParam>{127, 0});
    batch.push_back(KillSensorPixel<TypeParam>{0, 127});
    batch.push_back(ResetSensorPixel<TypeParam>{});
    // Twelve neuron writes at indexes 24 to 35. Their layers are valid one by one, but 0 to 11
    // combined with OR give 15, so a check that only looked at the combined bits against the limit
    // 11 would refuse them wrongly.
    for (std::uint8_t layer = 0; layer <= 11; ++layer) batch.push_back(WriteNeuronValue<TypeParam>{layer, 0x3FFFFu >> layer, true, -1});
    // Counts down with an unsigned type, for which layer >= 0 is always true, so the loop leaves
    // through the break after layer 0, before the decrement would wrap to 255. The five types
    // alternate, which makes each run here a single event.
    for (std::uint8_t layer = 11;; --layer) {
        batch.push_back(ReadNeuronValue<TypeParam>{layer, layer, 31});
        batch.push_back(WriteWeightValue<TypeParam>{layer, 0x1FFFFF, false, 5});
        batch.push_back(ReadWeightValue<TypeParam>{layer, 1, 255});
        batch.push_back(WriteBiasValue<TypeParam>{layer, 1023, true, 7});
        batch.push_back(ReadBiasValue<TypeParam>{layer, 2, 17});
        if (layer == 0) break;
    }
    batch.push_back(WriteRegisterValue<TypeParam>{15, 63, 0xFFFF});
    batch.push_back(ReadRegisterValue<TypeParam>{1, 2});
    batch.push_back(WriteMemoryValue<TypeParam>{1, 2, 3});
    batch.push_back(ReadMemoryValue<TypeParam>{1, 2});
    batch.push_back(ReadProbe<TypeParam>{3});
    batch.push_back(RouterEvent<TypeParam>{3, 4, 5, 6});

    // The leading 9 stands for words already in the vector; the rest comes from the single-event
    // encoder, which the tables above check against fixed words.
    std::vector<std::uint64_t> expected{9};
    for (const auto& event : batch) expected.push_back(Codec<TypeParam>::encodeInputInterfaceEvent(event));
    std::vector<std::uint64_t> words{9};
    Codec<TypeParam>::encodeInputInterfaceEvents(batch, words);
    EXPECT_EQ(words, expected);
    // Without the checks, the same words.
    words = {9};
    // This form is given a batch that has just passed the checks; it appends after the 9 in the
    // same way.
    Codec<TypeParam>::encodeCheckedInputInterfaceEvents(batch, words);
    EXPECT_EQ(words, expected);

    // Reports the refusal's text only if the vector is unchanged. Otherwise it returns another
    // string, so a right message with words left behind still fails the comparison.
    const auto batchRefusal = [](const Events& events) {
        std::vector<std::uint64_t> words{9};
        try {
            Codec<TypeParam>::encodeInputInterfaceEvents(events, words);
        } catch (const std::invalid_argument& e) {
            return words == std::vector<std::uint64_t>{9} ? std::string(e.what()) : "words were appended";
        }
        return std::string("accepted");
    };
    // One member out of its field deep in a long run, and another in a later run: the
    // first is refused, and nothing is appended.
    Events refused = batch;
    // Index 15 lies inside the run of 20 router events, and index 21 is the first KillSensorPixel,
    // in a later run. A check that handles one type at a time must still report the event that
    // comes first in the batch.
    refused[15] = RouterEvent<TypeParam>{1, 2, 128, 4};
    refused[21] = KillSensorPixel<TypeParam>{0, 255};
    EXPECT_EQ(batchRefusal(refused), "RouterEvent.y = 128 does not fit its 7-bit field (0 to 127)");
    // With the earlier event put back, the second one becomes the first refusal. This shows it was
    // not simply overlooked before.
    refused[15] = batch[15];
    EXPECT_EQ(batchRefusal(refused), "KillSensorPixel.x = 255 does not fit its 7-bit field (0 to 127)");
    refused = batch;
    // Index 30 is the neuron write of layer 6, in the middle of its run; the router event at the
    // very end is also out of range but must not be the one reported.
    refused[30] = WriteNeuronValue<TypeParam>{12, 0, false, 0};
    refused.back() = RouterEvent<TypeParam>{16, 0, 0, 0};
    EXPECT_EQ(batchRefusal(refused), "WriteNeuronValue.layer = 12 is out of range (0 to 11)");
}

// A batch is checked on its events' members only: bytes that an event's record does not
// hold (what a larger record left in the variant) never refuse it, and each member is
// refused from the first value past its largest, whichever of its bytes that sets.
TYPED_TEST_P(DesignCodec, ABatchChecksTheMembersOfItsEventsWhateverTheirOtherBytesHold)
{
    using namespace codecsuite;
    using Event = InputEvent<TypeParam>;
    // The event, put where a Spike with every bit set was: its bytes past the record stay set.
    const auto overFilled = [](const Event& event) {
        Event filled = Spike<TypeParam>{0xFF, 0xFFFF, 0xFF, 0xFF, 0xFFFFFFFF};
        // The visit finds the event's own type, and emplace builds that record in the variant's
        // storage in place of the Spike. Assigning the whole variant could bring the source's
        // other bytes along with it.
        std::visit([&](const auto& e) { filled.template emplace<std::decay_t<decltype(e)>>(e); }, event);
        return filled;
    };
    // Each limited member is at its largest allowed value, so a limit one too low refuses a row.
    // Register reads and memory writes are at the top of their types because they have no word and
    // so no limits.
    const std::vector<Event> largest = {
        RouterEvent<TypeParam>{15, 1023, 127, 127},      KillSensorPixel<TypeParam>{127, 127},
        ResetSensorPixel<TypeParam>{},                   WriteNeuronValue<TypeParam>{11, 0x3FFFF, true, -1},
        ReadNeuronValue<TypeParam>{11, 0x3FFFF, 31},     WriteWeightValue<TypeParam>{11, 0x1FFFFF, true, -1},
        ReadWeightValue<TypeParam>{11, 0x1FFFFF, 255},   WriteBiasValue<TypeParam>{11, 1023, true, -1},
        ReadBiasValue<TypeParam>{11, 1023, 31},          WriteRegisterValue<TypeParam>{15, 63, 0xFFFF},
        ReadRegisterValue<TypeParam>{255, 255},          WriteMemoryValue<TypeParam>{255, 0xFFFF, 0xFFFF},
    };
    for (const Event& event : largest) {
        // Puts the event in a run of two and again as a run of one behind a plain router event, so
        // a check that works on whole runs is tried on both lengths.
        const std::vector<Event> batch{overFilled(event), overFilled(event), RouterEvent<TypeParam>{}, overFilled(event)};
        std::vector<std::uint64_t> expected;
        for (const Event& e : batch) expected.push_back(Codec<TypeParam>::encodeInputInterfaceEvent(e));
        std::vector<std::uint64_t> words;
        EXPECT_NO_THROW(Codec<TypeParam>::encodeInputInterfaceEvents(batch, words)) << event.index();
        EXPECT_EQ(words, expected) << event.index();
    }
    // Some rows go one past the limit, others set a single high bit far above it. 0x3FF | 0x8000 =
    // 33791 has ten valid low bits and an excess in the upper byte only, and 0x1000000 sets
    // nothing but the top byte of the address. A check that skipped one of a member's bytes would
    // accept such a value.
    const struct {
        Event event;
        const char* text;
    } overs[] = {
        {RouterEvent<TypeParam>{16, 1023, 127, 127}, "RouterEvent.layer = 16 does not fit its 4-bit field (0 to 15)"},
        {RouterEvent<TypeParam>{15, 1024, 127, 127}, "RouterEvent.feature = 1024 does not fit its 10-bit field (0 to 1023)"},
        {RouterEvent<TypeParam>{15, 0x3FF | 0x8000, 0, 0}, "RouterEvent.feature = 33791 does not fit its 10-bit field (0 to 1023)"},
        {WriteNeuronValue<TypeParam>{12, 0, false, 0}, "WriteNeuronValue.layer = 12 is out of range (0 to 11)"},
        {WriteNeuronValue<TypeParam>{0, 0x40000, false, 0}, "WriteNeuronValue.address = 262144 does not fit its 18-bit field (0 to 262143)"},
        {WriteWeightValue<TypeParam>{0, 0x1000000, false, 0}, "WriteWeightValue.address = 16777216 does not fit its 21-bit field (0 to 2097151)"},
        {ReadBiasValue<TypeParam>{0, 0x400, 0}, "ReadBiasValue.address = 1024 does not fit its 10-bit field (0 to 1023)"},
        {WriteRegisterValue<TypeParam>{0, 64, 0}, "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
    };
    for (const auto& over : overs) {
        std::vector<std::uint64_t> words{3};
        // The valid event in front has its spare bytes set too, so the message must name the
        // second event's member and not anything found in the first one's leftovers.
        const std::vector<Event> batch{overFilled(RouterEvent<TypeParam>{}), overFilled(over.event)};
        try {
            Codec<TypeParam>::encodeInputInterfaceEvents(batch, words);
            // Records the failure without leaving the test, so the vector is still compared and
            // the remaining rows still run.
            ADD_FAILURE() << "accepted: " << over.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), over.text);
        }
        EXPECT_EQ(words, std::vector<std::uint64_t>{3}) << over.text;
    }
}

// Tests must be defined above this list and named in it; gtest stops the program if the two do not
// agree.
REGISTER_TYPED_TEST_SUITE_P(DesignCodec, OutputWordsDecodeToTheirKindWithIgnoredBitsLeftOut,
                            DecodedTimestampsTakePartInEquality, ReadBackWordsHaveOneLayoutEach,
                            EveryOutputKindCarriesTheTimestampOfTheHighHalf,
                            RegisterAndMemoryReadBacksHaveTimestampZero, InputWordsFollowTheSelectorAndSubKind,
                            EventsEncodeToTheirWords, InRangeEventsComeBackFromTheirWords,
                            MembersThatDoNotFitTheirFieldsAreRefusedAndNothingIsEncoded,
                            BatchesDecodeIntoAReusedBatchAndAppend,
                            ABatchGivesEachEventsWordAndIsRefusedForItsFirstEventThatDoesNotFit,
                            ABatchChecksTheMembersOfItsEventsWhateverTheirOtherBytesHold);

} // namespace designtest
