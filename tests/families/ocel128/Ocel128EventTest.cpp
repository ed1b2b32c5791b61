// The ocel128 event records and their chip words: descriptions, equality, the encoder's
// words and refusals, the decoders and their two errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kestrum/wire/Serialization.hpp"
#include "ocel128/EventCodec.hpp"
#include "ocel128/Ocel128EventTypes.hpp"

using namespace ocel128::event;

namespace {

// Calls the concrete record's own method, so the descriptions are tested without going through a
// variant.
template <class E>
std::string describe(const E& event)
{
    return event.getDescription();
}

// The heads and the write mark are spelled out here so that expected words do not come from the
// encoder under test. The 64-bit type has to be there before the shift, because shifting a 32-bit
// int by 40 is undefined.
constexpr std::uint64_t pixelHead = std::uint64_t{2} << 40;
constexpr std::uint64_t filterHead = std::uint64_t{3} << 40;
constexpr std::uint64_t filterWrite = std::uint64_t{1} << 33;

} // namespace

TEST(Ocel128Events, EveryDescriptionForm)
{
    // Largest values are used where a narrow type could go wrong: bytes must print as numbers
    // rather than characters, p prints as 0 or 1, and y is named before x.
    EXPECT_EQ(describe(WriteRegisterValue{200, 65535}), "WriteRegisterValue event index 200, data 65535");
    EXPECT_EQ(describe(ReadRegisterValue{7}), "ReadRegisterValue event index 7");
    EXPECT_EQ(describe(KillSensorPixel{1, 2}), "KillSensorPixel event y 1, x 2");
    EXPECT_EQ(describe(ResetSensorPixel{3, 4}), "ResetSensorPixel event y 3, x 4");
    EXPECT_EQ(describe(WriteFilterValue{65535, 5, 6}), "WriteFilterValue event counterData 65535, y 5, x 6");
    EXPECT_EQ(describe(ReadFilterValue{127, 0}), "ReadFilterValue event y 127, x 0");
    EXPECT_EQ(describe(DvsEvent{}), "DvsEvent event layer 0, p 0, y 0, x 0, timestamp 0");
    EXPECT_EQ(describe(DvsEvent{13, true, 100, 50, 4294967295u}),
              "DvsEvent event layer 13, p 1, y 100, x 50, timestamp 4294967295");
    EXPECT_EQ(describe(FilterValueCurrent{0x1234, 5, 6}), "FilterValueCurrent event counterData 4660, y 5, x 6");
    EXPECT_EQ(describe(FilterValuePrevious{0x1234, 5, 6}), "FilterValuePrevious event counterData 4660, y 5, x 6");
    EXPECT_EQ(describe(RegisterValue{63, 255}), "RegisterValue event index 63, data 255");
}

TEST(Ocel128Events, EqualityAndTheVariantsOrder)
{
    // The two writes differ only in x, the last member, so a comparison that stops early would not
    // notice.
    EXPECT_NE((WriteFilterValue{1, 2, 3}), (WriteFilterValue{1, 2, 4}));
    EXPECT_EQ(ReadRegisterValue{9}, ReadRegisterValue{9});
    EXPECT_NE((DvsEvent{0, false, 0, 0, 1}), (DvsEvent{}));
    // A current and a previous counter are two alternatives.
    const OutputEvent current = FilterValueCurrent{1, 2, 3};
    const OutputEvent previous = FilterValuePrevious{1, 2, 3};
    EXPECT_EQ(current.index(), 1u);
    EXPECT_EQ(previous.index(), 2u);
    EXPECT_NE(current, previous);
    // A default-constructed variant holds its first alternative, so this fixes which record comes
    // first.
    EXPECT_TRUE(std::holds_alternative<WriteRegisterValue>(InputEvent{}));
    EXPECT_TRUE(std::holds_alternative<DvsEvent>(OutputEvent{}));
    // The alternatives' positions are written into serialized batches, so adding or reordering
    // records changes that format as well as these counts.
    EXPECT_EQ(std::variant_size_v<InputEvent>, 6u);
    EXPECT_EQ(std::variant_size_v<OutputEvent>, 4u);
    EXPECT_EQ(kestrum::registeredName<InputEvent>(), "ocel128::event::InputEvent");
}

TEST(Ocel128Words, EncoderWordsOfEveryInputEvent)
{
    // Register words put the index from bit 16 and the data below: 5 and 0x34 give 0x50034. Pixel
    // words put y from bit 7 and x below: 2 and 72 give 256 + 72 = 0x148. Bit 14 separates a reset
    // from a kill, hence 0x4000 + 0x81 = 0x4081. A filter write adds its counter from bit 15 and
    // the write mark at bit 33, which a read leaves clear: 3 and 4 give 384 + 4 = 0x184.
    const struct {
        InputEvent event;
        std::uint64_t word;
    } cases[] = {
        {WriteRegisterValue{5, 0x34}, 0x50034},
        {WriteRegisterValue{63, 255}, (std::uint64_t{63} << 16) | 255},
        {ReadRegisterValue{5}, 5}, // the word of a write of 5 to register 0
        {WriteRegisterValue{0, 5}, 5},
        {KillSensorPixel{2, 72}, pixelHead + 0x148},
        {ResetSensorPixel{1, 1}, pixelHead + 0x4081},
        {WriteFilterValue{0xFFFF, 127, 127},
         filterHead + filterWrite + (std::uint64_t{0xFFFF} << 15) + (127 << 7) + 127},
        {ReadFilterValue{3, 4}, filterHead + 0x184},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeInputInterfaceEvent(c.event), c.word) << c.word;
}

// Where a value would be cut into another register, pixel or cell, the encoder refuses
// it, naming record and member, and produces nothing.
TEST(Ocel128Words, EncoderRefusesWhatDoesNotFitItsField)
{
    // Several values would turn into a valid address if they were cut: 69 keeps 5 in six bits, 130
    // keeps 2 and 200 keeps 72 in seven. With both coordinates too large, y is the one named. The
    // filter counter has no case because its field holds all 16 bits.
    const struct {
        InputEvent event;
        const char* text;
    } cases[] = {
        {WriteRegisterValue{69, 0x12}, "WriteRegisterValue.index = 69 does not fit its 6-bit field (0 to 63)"},
        {WriteRegisterValue{5, 0x1234}, "WriteRegisterValue.data = 4660 does not fit its 8-bit field (0 to 255)"},
        {ReadRegisterValue{64}, "ReadRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
        {KillSensorPixel{130, 2}, "KillSensorPixel.y = 130 does not fit its 7-bit field (0 to 127)"},
        {KillSensorPixel{2, 200}, "KillSensorPixel.x = 200 does not fit its 7-bit field (0 to 127)"},
        {ResetSensorPixel{128, 0}, "ResetSensorPixel.y = 128 does not fit its 7-bit field (0 to 127)"},
        {ResetSensorPixel{0, 128}, "ResetSensorPixel.x = 128 does not fit its 7-bit field (0 to 127)"},
        {WriteFilterValue{1, 0, 255}, "WriteFilterValue.x = 255 does not fit its 7-bit field (0 to 127)"},
        {WriteFilterValue{1, 128, 0}, "WriteFilterValue.y = 128 does not fit its 7-bit field (0 to 127)"},
        {ReadFilterValue{128, 128}, "ReadFilterValue.y = 128 does not fit its 7-bit field (0 to 127)"},
        {ReadFilterValue{0, 128}, "ReadFilterValue.x = 128 does not fit its 7-bit field (0 to 127)"},
    };
    for (const auto& c : cases) {
        // A marker that no assignment may replace: if the encoder throws, word keeps 0xDEAD, which
        // shows that no value was handed back.
        std::uint64_t word = 0xDEAD;
        try {
            word = encodeInputInterfaceEvent(c.event);
            ADD_FAILURE() << "encoded " << c.text;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
        EXPECT_EQ(word, 0xDEADu);
    }
}

// A batch hands on each event's word and raises, once it is through, the refusal of its
// first event that does not fit; it checks the events' members only, so what a larger
// record left in an event's bytes never refuses it.
TEST(Ocel128Words, ABatchChecksTheMembersOfItsEventsWhateverTheirOtherBytesHold)
{
    // The events, put where a filter write with every bit set was.
    const auto overFilled = [](const std::vector<InputEvent>& events) {
        // Builds each event on top of a full one: the variant first holds a filter write with all
        // bits set, then the wanted record is emplaced into the same storage. Bytes that a smaller
        // record does not cover may then still hold the old ones.
        std::vector<InputEvent> filled;
        for (const InputEvent& event : events) {
            // The reference is used only within this iteration, since the next emplace_back may
            // move the elements.
            InputEvent& f = filled.emplace_back(WriteFilterValue{0xFFFF, 0xFF, 0xFF});
            std::visit([&](const auto& e) { f.emplace<std::decay_t<decltype(e)>>(e); }, event);
        }
        return filled;
    };
    const auto encode = [](const std::vector<InputEvent>& events) {
        std::vector<std::uint64_t> words;
        // encodeEach hands every event to the callback together with its word; only the words are
        // kept here, in batch order.
        detail::encodeEach(events, [&](const InputEvent&, std::uint64_t word) { words.push_back(word); });
        return words;
    };
    // Each field is at its largest accepted value, so a batch check that is one too strict fails
    // here. The expected words come from the single-event encoder, which the batch has to match.
    const std::vector<InputEvent> largest = {WriteRegisterValue{63, 255}, ReadRegisterValue{63},
                                             KillSensorPixel{127, 127},   ResetSensorPixel{127, 127},
                                             WriteFilterValue{0xFFFF, 127, 127}, ReadFilterValue{127, 127}};
    std::vector<std::uint64_t> expected;
    for (const InputEvent& event : largest) expected.push_back(encodeInputInterfaceEvent(event));
    EXPECT_EQ(encode(overFilled(largest)), expected);

    // Each refused value is a single bit above its field, such as 64 for six bits or 0x8000 for
    // eight. Cut to the field it would be 0, so only a check of the full member can notice it.
    const struct {
        InputEvent event;
        const char* text;
    } cases[] = {
        {WriteRegisterValue{64, 0}, "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
        {WriteRegisterValue{0, 256}, "WriteRegisterValue.data = 256 does not fit its 8-bit field (0 to 255)"},
        {WriteRegisterValue{0, 0x8000}, "WriteRegisterValue.data = 32768 does not fit its 8-bit field (0 to 255)"},
        {ReadRegisterValue{128}, "ReadRegisterValue.index = 128 does not fit its 6-bit field (0 to 63)"},
        {ResetSensorPixel{0, 128}, "ResetSensorPixel.x = 128 does not fit its 7-bit field (0 to 127)"},
        {WriteFilterValue{0xFFFF, 128, 0}, "WriteFilterValue.y = 128 does not fit its 7-bit field (0 to 127)"},
    };
    for (const auto& c : cases) {
        // The refused event after others, and a later one that does not fit either: the first is named.
        const std::vector<InputEvent> batch = overFilled({ReadFilterValue{1, 2}, KillSensorPixel{3, 4}, c.event,
                                                          ReadRegisterValue{200}});
        // Counts the callback's calls. The count must reach the full batch of four even though the
        // third and fourth events do not fit, so the exception comes after the last call and the
        // callback has by then seen words for refused events too.
        std::size_t handed = 0;
        try {
            detail::encodeEach(batch, [&](const InputEvent&, std::uint64_t) { ++handed; });
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
        EXPECT_EQ(handed, batch.size()) << c.text;
    }
}

TEST(Ocel128Words, PixelAndFilterWordsDecodeBackToTheirEvents)
{
    // The steps reach 126 in both directions, and the next values, 135 and 133, still fit in a
    // byte, so the loops end instead of wrapping round.
    for (std::uint8_t y = 0; y < 128; y += 9) {
        for (std::uint8_t x = 0; x < 128; x += 7) {
            // At y = x = 126 this gives 65520, so the counter stays within 16 bits and the cast
            // loses nothing.
            const auto counter = static_cast<std::uint16_t>(y * 517 + x * 3);
            // Variant equality includes the alternative, so a kill that came back as a reset, or a
            // write as a read, fails even with the right coordinates.
            for (const InputEvent& event : std::vector<InputEvent>{KillSensorPixel{y, x}, ResetSensorPixel{y, x},
                                                                  WriteFilterValue{counter, y, x},
                                                                  ReadFilterValue{y, x}})
                EXPECT_EQ(decodeInputEvent(encodeInputInterfaceEvent(event)), event);
        }
    }
    // Bits outside the fields do not matter.
    EXPECT_EQ(decodeInputEvent(pixelHead | (std::uint64_t{1} << 50) | (1 << 15) | 0x4081), InputEvent(ResetSensorPixel{1, 1}));
}

TEST(Ocel128Words, RegisterWordsAndHeadOneAreNoInputEvent)
{
    // Register words have nothing from bit 40 up, and a read of 5 equals a write of 5 to register
    // 0, so they cannot be decoded back to one event. Head 1 is refused as well, even when the low
    // bits would make a valid pixel reset.
    for (const std::uint64_t word : {encodeInputInterfaceEvent(WriteRegisterValue{5, 0x34}),
                                     encodeInputInterfaceEvent(ReadRegisterValue{63}), std::uint64_t{1} << 40,
                                     (std::uint64_t{1} << 40) | 0x4081, std::uint64_t{0}}) {
        try {
            decodeInputEvent(word);
            ADD_FAILURE() << "decoded " << word;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "unknown input event head");
        }
    }
}

TEST(Ocel128Words, OutputDecoders)
{
    // The timestamp starts at bit 32, the layer at 24, p is bit 14, y starts at bit 7 and x at 0.
    const std::uint64_t dvs = (std::uint64_t{305419896} << 32) + (13 << 24) + (1 << 14) + (100 << 7) + 50;
    EXPECT_EQ(decodeDvsEvent(dvs), OutputEvent(DvsEvent{13, true, 100, 50, 305419896}));
    // With every bit set each member comes back at the limit of its field: 15 for a four-bit layer
    // and 127 for the coordinates. The bits between the fields are dropped.
    EXPECT_EQ(decodeDvsEvent(~std::uint64_t{0}), OutputEvent(DvsEvent{15, true, 127, 127, 4294967295u}));

    // The value 7 from bit 38 marks a filter value, and bit 31 alone decides between a previous
    // and a current counter.
    const std::uint64_t filter = (std::uint64_t{7} << 38) + (0x1234 << 15) + (5 << 7) + 6;
    EXPECT_EQ(decodeFilterValueEvent(filter + (std::uint64_t{1} << 31)), OutputEvent(FilterValuePrevious{0x1234, 5, 6}));
    EXPECT_EQ(decodeFilterValueEvent(filter), OutputEvent(FilterValueCurrent{0x1234, 5, 6}));
    // 6 lacks one bit of 7, and 15 has all of them plus one more, so the mark has to be compared
    // as a whole and not just tested for set bits.
    for (const std::uint64_t mark : {0, 6, 15}) {
        try {
            decodeFilterValueEvent((mark << 38) + (0x1234 << 15));
            ADD_FAILURE() << mark;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "event is not filter value");
        }
    }

    EXPECT_EQ(decodeRegisterValueEvent(0x50034), OutputEvent(RegisterValue{5, 0x34}));
    // Sets bits 8 to 15 and everything from bit 22 up. The result is unchanged, so the index is
    // the six bits from 16 and the data the lowest eight.
    EXPECT_EQ(decodeRegisterValueEvent(0x50034 | 0xFF00 | (~std::uint64_t{0} << 22)), OutputEvent(RegisterValue{5, 0x34}));
}

// Batches of the variants: each alternative behind its i32 index.
TEST(Ocel128Events, BinaryFormOfABatch)
{
    // The bytes start with an eight-byte count. Each event then has its four-byte index, 4 for the
    // write and 5 for the read, and only its own members: four bytes for the write, with 0xBEEF as
    // 0xEF, 0xBE, and two for the read. Nothing is padded to the largest record.
    const std::vector<InputEvent> inputs{WriteFilterValue{0xBEEF, 1, 2}, ReadFilterValue{3, 4}};
    const auto bytes = kestrum::serializeToBuffer(inputs);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0xEF, 0xBE, 1, 2, 5, 0, 0, 0, 3, 4}));
    EXPECT_EQ(kestrum::deserializeExact<std::vector<InputEvent>>(bytes), inputs);
    // The timestamp takes four bytes, low byte first. In the register value the index is one byte
    // and the data two, so 3 and 200 become 3, 200, 0 behind the alternative's own index 3.
    const std::vector<OutputEvent> outputs{DvsEvent{13, true, 100, 50, 0x01020304}, RegisterValue{3, 200}};
    EXPECT_EQ(kestrum::serializeToBuffer(outputs),
              (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 1, 100, 50, 4, 3, 2, 1, 3, 0, 0, 0, 3, 200, 0}));
}
