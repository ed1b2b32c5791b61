// The ocel128 chip module on the board link: the packet kinds, sizes and order it sends,
// and what it decodes from the three kinds it receives, hostile packets included.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "ocel128/EventCodec.hpp"
#include "ocel128/Ocel128Model.hpp"
#include "ocel128/Translation.hpp"
#include "ocel128/TolvaneModule.hpp"
#include "tolvane/Tolvane.hpp"

using namespace ocel128::event;
using ocel128Testboard::TolvaneModule;

namespace {

// Moves the waiting packets out in queue order and leaves the queue empty. Some tests ignore the
// result and call it just to discard the route packet that building a module queues.
std::vector<tolvane::PacketBufferPtr> drain(tolvane::PacketQueue& queue)
{
    std::vector<tolvane::PacketBufferPtr> packets;
    for (auto& packet : queue.takeWaiting()) packets.push_back(std::move(packet));
    return packets;
}

// Cuts the buffer at its count, so bytes beyond the filled part never enter a comparison.
std::vector<std::uint8_t> payload(const tolvane::PacketBuffer& packet)
{
    return {packet.payload.begin(), packet.payload.begin() + static_cast<std::ptrdiff_t>(packet.count)};
}

// A packet of module 2 as the board sends it, carrying these bytes.
tolvane::PacketBufferPtr received(tolvane::PktFmt format, tolvane::HdrExtFmt extension,
                                  const std::vector<std::uint8_t>& bytes)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(2, extension, format);
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    return packet;
}

// Writes the low bytes of each word, least significant first, and drops higher bits. With 4 bytes,
// 0x50034 becomes 34 00 05 00 in hex.
std::vector<std::uint8_t> littleEndian(const std::vector<std::uint64_t>& words, std::size_t bytes)
{
    std::vector<std::uint8_t> out;
    for (const auto word : words)
        for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    return out;
}

class Ocel128ModuleTest : public testing::Test {
protected:
    // Must come before the module, which takes the queue by reference and already puts the route
    // packet on it while being constructed.
    tolvane::PacketQueue outgoing;
    TolvaneModule module{outgoing};
};

} // namespace

TEST_F(Ocel128ModuleTest, TheRouteGoesFirstThenConfigurationAndResetPackets)
{
    module.writeConfig(0, 15);
    module.deassertLogicReset();
    module.deassertDvsReset();
    const auto packets = drain(outgoing);
    // Three calls give four packets: the first was queued by the module's constructor.
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0]->format(), tolvane::PktFmt::route);
    EXPECT_EQ(packets[0]->moduleId(), 2);
    // Values travel as 16 bits, low byte first, so 0x40, 0x00 is 64. In the same way the pair
    // packet below reads as register 0, value 15, and the two reset packets as 1 and 3.
    EXPECT_EQ(payload(*packets[0]), (std::vector<std::uint8_t>{0x40, 0x00}));
    EXPECT_EQ(packets[1]->format(), tolvane::PktFmt::registerPairs);
    EXPECT_EQ(payload(*packets[1]), (std::vector<std::uint8_t>{0, 0, 15, 0}));
    EXPECT_EQ(packets[2]->format(), tolvane::PktFmt::extended);
    EXPECT_EQ(payload(*packets[2]), (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(payload(*packets[3]), (std::vector<std::uint8_t>{3, 0}));
}

TEST_F(Ocel128ModuleTest, WordsGoInThreeKindsPixelsThenRegisterWritesThenReads)
{
    // Discards the route packet, which would otherwise shift every index in the expected table.
    drain(outgoing);
    std::vector<InputEvent> events;
    std::vector<std::uint64_t> pixels, writes, reads;
    // Each pass adds the read first, then the write, then the pixel word, the reverse of the
    // sending order, so the packets come out right only if the module sorts by kind. The modulo
    // keeps each index within its 6 bits, and the largest filter value is 49 * 1000 = 49000, which
    // fits 16 bits.
    for (int i = 0; i < 130; ++i) {
        const auto y = static_cast<std::uint8_t>(i % 128);
        events.push_back(ReadRegisterValue{static_cast<std::uint8_t>(i % 64)});
        reads.push_back(encodeInputInterfaceEvent(events.back()));
        if (i < 70) {
            events.push_back(WriteRegisterValue{static_cast<std::uint8_t>(i % 64), static_cast<std::uint16_t>(i)});
            writes.push_back(encodeInputInterfaceEvent(events.back()));
        }
        if (i < 50) {
            events.push_back(WriteFilterValue{static_cast<std::uint16_t>(i * 1000), y, 3});
            pixels.push_back(encodeInputInterfaceEvent(events.back()));
        }
    }
    module.write(events);
    const auto packets = drain(outgoing);
    // 50 pixel words: 42 + 8; 70 writes: 64 + 6; 130 reads: 128 + 2.
    const struct {
        // Also used below as the index into the joined payloads, which is why that array has five
        // entries, 0 to 4.
        std::uint8_t extension;
        // Byte counts, written as words times word size. The full packets hold 252, 256 and 256
        // bytes; a 43rd six-byte word would bring the first to 258.
        std::size_t count;
    } expected[] = {{1, 42 * 6}, {1, 8 * 6}, {3, 64 * 4}, {3, 6 * 4}, {4, 128 * 2}, {4, 2 * 2}};
    // An assertion that ends the test, since the loop below indexes the expected table by packet
    // number.
    ASSERT_EQ(packets.size(), std::size(expected));
    std::vector<std::uint8_t> sent[5];
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i]->format(), tolvane::PktFmt::extended);
        EXPECT_EQ(static_cast<int>(packets[i]->extension()), expected[i].extension) << i;
        EXPECT_EQ(packets[i]->count, expected[i].count) << i;
        const auto bytes = payload(*packets[i]);
        // Joins the payloads of one kind across its packets, so the comparisons below show that
        // splitting neither loses, repeats nor reorders a word.
        sent[expected[i].extension].insert(sent[expected[i].extension].end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(sent[1], littleEndian(pixels, 6));
    EXPECT_EQ(sent[3], littleEndian(writes, 4));
    EXPECT_EQ(sent[4], littleEndian(reads, 2));
    module.write({});
    EXPECT_TRUE(outgoing.empty());
}

TEST_F(Ocel128ModuleTest, ABatchHoldingOneOutOfRangeEventQueuesNothing)
{
    drain(outgoing);
    // The misfit stands last, 128 against a top of 127, so the two valid events before it would
    // already be queued if packets were built while checking.
    EXPECT_THROW(module.write({KillSensorPixel{1, 2}, WriteRegisterValue{3, 4}, ReadFilterValue{128, 0}}),
                 std::invalid_argument);
    EXPECT_TRUE(outgoing.empty());
}

// The batch is checked as a whole: whichever field of whichever record does not fit, the
// write is refused with that field named (the first such event's, where there are
// several) and nothing is queued, however many valid events come before it.
TEST_F(Ocel128ModuleTest, EveryFieldThatDoesNotFitRefusesTheWholeBatchNamingTheFirst)
{
    // Each case breaks one field and leaves the others in range, often at the first value that
    // does not fit: 64 for 6 bits, 128 for 7, 256 for 8. The first field of WriteFilterValue has
    // no case, as even 65535 is accepted.
    const struct {
        InputEvent event;
        const char* text;
    } cases[] = {
        {WriteRegisterValue{64, 0}, "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
        {WriteRegisterValue{0, 256}, "WriteRegisterValue.data = 256 does not fit its 8-bit field (0 to 255)"},
        {ReadRegisterValue{255}, "ReadRegisterValue.index = 255 does not fit its 6-bit field (0 to 63)"},
        {KillSensorPixel{128, 0}, "KillSensorPixel.y = 128 does not fit its 7-bit field (0 to 127)"},
        {KillSensorPixel{0, 128}, "KillSensorPixel.x = 128 does not fit its 7-bit field (0 to 127)"},
        {ResetSensorPixel{200, 0}, "ResetSensorPixel.y = 200 does not fit its 7-bit field (0 to 127)"},
        {ResetSensorPixel{0, 255}, "ResetSensorPixel.x = 255 does not fit its 7-bit field (0 to 127)"},
        {WriteFilterValue{65535, 128, 0}, "WriteFilterValue.y = 128 does not fit its 7-bit field (0 to 127)"},
        {WriteFilterValue{0, 0, 128}, "WriteFilterValue.x = 128 does not fit its 7-bit field (0 to 127)"},
        {ReadFilterValue{128, 0}, "ReadFilterValue.y = 128 does not fit its 7-bit field (0 to 127)"},
        {ReadFilterValue{0, 128}, "ReadFilterValue.x = 128 does not fit its 7-bit field (0 to 127)"},
    };
    // Holds every field at the top of its range, so a limit set one too low would refuse this
    // batch too.
    const std::vector<InputEvent> valid{WriteRegisterValue{63, 255}, ReadRegisterValue{63}, KillSensorPixel{127, 127},
                                        ResetSensorPixel{127, 127}, WriteFilterValue{65535, 127, 127},
                                        ReadFilterValue{127, 127}};
    drain(outgoing);
    for (const auto& c : cases) {
        // Tries the misfit before all six valid events and then after them.
        for (const bool first : {true, false}) {
            std::vector<InputEvent> batch = valid;
            batch.insert(first ? batch.begin() : batch.end(), c.event);
            // A later misfit of another record is not the one named.
            batch.push_back(ReadRegisterValue{64});
            try {
                module.write(batch);
                ADD_FAILURE() << "sent " << c.text;
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), c.text);
            }
            EXPECT_TRUE(outgoing.empty()) << c.text;
            // Keeps packets left by one failed case from failing the cases after it.
            drain(outgoing);
        }
    }
    // Shows that the refusals left the module usable. The one register write and the one register
    // read get a packet each; the four pixel and filter events share the third.
    module.write(valid);
    EXPECT_EQ(drain(outgoing).size(), 3u) << "the valid events alone go out, in their three packet kinds";
}

TEST_F(Ocel128ModuleTest, ReadDecodesTheThreeKindsAndDropsWhatIsNoWholeWord)
{
    using tolvane::HdrExtFmt;
    using tolvane::PktFmt;
    // Layout, from the top: 305419896 from bit 32, 13 from bit 24, the flag at bit 14, 100 from
    // bit 7 and 50 in the lowest bits. The 64-bit type is needed before the shift by 32, which
    // would overrun an int. Adding 1 changes just the last field, to 51.
    const std::uint64_t dvs = (std::uint64_t{305419896} << 32) + (13 << 24) + (1 << 14) + (100 << 7) + 50;
    // Here 7 sits from bit 38, the value 0x1234 from bit 15, 5 from bit 7 and 6 in the lowest
    // bits. Setting bit 31, just above the 16-bit value, turns the current value into the previous
    // one.
    const std::uint64_t filter = (std::uint64_t{7} << 38) + (0x1234 << 15) + (5 << 7) + 6;
    const std::uint64_t previous = filter + (std::uint64_t{1} << 31);
    // Two DVS words and a trailing half word.
    auto dvsBytes = littleEndian({dvs, dvs + 1}, 8);
    dvsBytes.insert(dvsBytes.end(), {1, 2, 3, 4});
    module.receive(received(PktFmt::raw, HdrExtFmt::action, dvsBytes));
    // A 4-byte raw packet: no DVS word at all.
    module.receive(received(PktFmt::raw, HdrExtFmt::action, {1, 2, 3, 4}));
    // Filter records: a good one, one that is no filter value, a good one, then 4 bytes.
    auto records = littleEndian({filter, 0x1234, previous}, 6);
    records.insert(records.end(), {9, 9, 9, 9});
    module.receive(received(PktFmt::extended, HdrExtFmt::chipInputWords, records));
    // A 7-byte register packet: one value.
    auto registers = littleEndian({0x50034}, 4);
    registers.insert(registers.end(), {7, 7, 7});
    module.receive(received(PktFmt::extended, HdrExtFmt::registerValues, registers));
    // Any other kind is let go.
    module.receive(received(PktFmt::extended, HdrExtFmt::registerWrite, littleEndian({0x50034}, 4)));
    module.receive(received(PktFmt::registerPairs, HdrExtFmt::action, {1, 0, 2, 0}));

    // Events come out in the order the packets were received, and in word order within a packet.
    EXPECT_EQ(module.read(), (std::vector<OutputEvent>{DvsEvent{13, true, 100, 50, 305419896},
                                                      DvsEvent{13, true, 100, 51, 305419896},
                                                      FilterValueCurrent{0x1234, 5, 6}, FilterValuePrevious{0x1234, 5, 6},
                                                      RegisterValue{5, 0x34}}));
    // One for each packet with an incomplete word: the DVS half word, the 4-byte raw packet, the 4
    // bytes after the filter records and the 3 after the register value. A remainder counts once,
    // whatever its length.
    EXPECT_EQ(module.shortWords(), 4u);
    // The 0x1234 record; the good record after it is still decoded.
    EXPECT_EQ(module.refusedRecords(), 1u);
    EXPECT_EQ(module.otherPackets(), 2u);
    // A read hands its events out once, so with no new packet the next one is empty.
    EXPECT_TRUE(module.read().empty());
}

// The model over the module: a configuration becomes one packet of its twenty register
// writes; an invalid one raises its report and queues nothing.
TEST(Ocel128ModuleModel, AConfigurationIsOnePacketOfItsTwentyRegisterWrites)
{
    // Queue, module and model are declared in the order they depend on each other, so each is
    // destroyed before what it refers to.
    tolvane::PacketQueue outgoing;
    TolvaneModule module{outgoing};
    ocel128::Ocel128Model model{module};
    // Clears the route packet so that the emptiness check below concerns the refused configuration
    // alone.
    drain(outgoing);
    ocel128::configuration::Ocel128Configuration invalid;
    invalid.dvsLayer.pooling.x = 3;
    EXPECT_THROW(model.applyConfiguration(invalid), std::runtime_error);
    EXPECT_TRUE(outgoing.empty());

    model.applyConfiguration({});
    const auto packets = drain(outgoing);
    // Twenty words of 4 bytes make 80 bytes, well within the 64 words one register-write packet
    // takes.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(static_cast<int>(packets[0]->extension()), 3);
    std::vector<std::uint64_t> words;
    for (const auto& event : ocel128ConfigurationToEvent({})) words.push_back(encodeInputInterfaceEvent(event));
    EXPECT_EQ(payload(*packets[0]), littleEndian(words, 4));
    // Index 0 adds nothing to the encoded word, which is therefore the data alone: 0xAD is 173.
    EXPECT_EQ(words[0], 0xADu) << "register 0 holds 173";
}
