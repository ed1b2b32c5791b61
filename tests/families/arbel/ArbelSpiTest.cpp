// The SPI link's vocabulary: how accesses merge into commands, the byte-exact packets of
// both instruction forms, and the big-endian word adapters.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArbelLinkSupport.hpp"
#include "arbel/Spi.hpp"
#include "tolvane/Tolvane.hpp"

using arbel::SpiAccumulator;
using arbel::SpiCommand;
using Mode = arbel::SpiCommand::Mode;

namespace {

// The tests follow register and memory accesses on their way to the SPI link. An accumulator
// merges single reads and writes into commands, generateLinkPacket turns a command into one
// packet, and the buffer adapters place instructions and words in a packet's payload. The limits
// tie these steps together: the accumulator splits runs at sizes that still fit a packet, while
// commands built by hand show what the packet step refuses.
struct Access {
    Mode mode;
    std::uint32_t address;
};

// Accesses to consecutive addresses: run(W, 254, 4) writes 254, 255, 256 and 257.
std::vector<Access> run(Mode mode, std::uint32_t from, std::uint32_t count)
{
    std::vector<Access> accesses;
    for (std::uint32_t i = 0; i < count; ++i) accesses.push_back({mode, from + i});
    return accesses;
}

// (mode, start, words) of each command.
struct Shape {
    Mode mode;
    std::uint32_t start;
    std::size_t words;
    // Lets whole vectors of shapes be compared in one EXPECT_EQ.
    bool operator==(const Shape&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shape. A
// failure then prints, for example, "write 256 x60" instead of raw bytes.
void PrintTo(const Shape& s, std::ostream* os)
{
    *os << (s.mode == Mode::Write ? "write " : "read ") << s.start << " x" << s.words;
}

// The size of data is the word count for reads as well, because a read holds one placeholder for
// each word it asks for.
std::vector<Shape> shapes(const std::vector<SpiCommand>& commands)
{
    std::vector<Shape> out;
    for (const auto& c : commands) out.push_back({c.mode, c.startAddress, c.data.size()});
    return out;
}

} // namespace

// An access joins the last command only if it has the same direction, its address follows directly
// and the command has room: 31 words below address 256, 60 from there on. Address 256 starts a new
// command even when the run is unbroken, as in 254 to 257, which gives two commands of two words.
TEST(ArbelSpiAccumulator, MergesOnlyRunsOfOneDirectionAtTheEndOfTheLastCommand)
{
    const Mode R = Mode::Read, W = Mode::Write;
    struct Case {
        std::string name;
        std::vector<Access> accesses;
        std::vector<Shape> expected;
    };
    // The first list is taken by value, so appending to it leaves the caller's list alone.
    auto join = [](std::vector<Access> a, const std::vector<Access>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The second start address follows from the limit: 0x100 + 60 is 0x13C, and 0x22020 + 60 is
    // 0x2205C. In the wrap case, 0xFFFFFFFF + 1 is 0 in 32 bits, yet address 0 must not count as
    // the next one.
    const std::vector<Case> cases{
        {"61 memory writes split at 60", run(W, 0x100, 61), {{W, 0x100, 60}, {W, 0x13C, 1}}},
        {"direction changes twice", {{W, 5}, {R, 6}, {W, 7}}, {{W, 5, 1}, {R, 6, 1}, {W, 7, 1}}},
        {"a gap", {{R, 0x7E00}, {R, 0x7E01}, {R, 0x7E03}}, {{R, 0x7E00, 2}, {R, 0x7E03, 1}}},
        {"a step back", {{R, 5}, {R, 6}, {R, 4}}, {{R, 5, 2}, {R, 4, 1}}},
        {"registers at most 31 a command", run(W, 0, 40), {{W, 0, 31}, {W, 31, 9}}},
        {"32 register reads", run(R, 100, 32), {{R, 100, 31}, {R, 131, 1}}},
        {"a register run never reaches the memories", run(W, 254, 4), {{W, 254, 2}, {W, 256, 2}}},
        {"no wrap from the top of the address space", {{W, 0xFFFFFFFF}, {W, 0}}, {{W, 0xFFFFFFFF, 1}, {W, 0, 1}}},
        {"memory runs of 120", run(R, 0x22020, 120), {{R, 0x22020, 60}, {R, 0x2205C, 60}}},
        {"registers then memories then registers", join(join(run(W, 250, 6), run(W, 256, 3)), run(W, 9, 2)),
         {{W, 250, 6}, {W, 256, 3}, {W, 9, 2}}},
    };
    for (const auto& c : cases) {
        SpiAccumulator accumulator;
        for (std::size_t i = 0; i < c.accesses.size(); ++i) {
            const auto& a = c.accesses[i];
            // The values start at 1000 and rise with the position in the case, so a lost, repeated
            // or swapped write shows up, and no written value can be mistaken for a read's zero.
            if (a.mode == W) accumulator.addWrite(a.address, static_cast<std::uint32_t>(1000 + i));
            else accumulator.addRead(a.address);
        }
        const auto commands = accumulator.takeCommands();
        EXPECT_EQ(shapes(commands), c.expected) << c.name;
        // Every word kept, in order: written values, or one zero placeholder per read.
        std::size_t i = 0;
        for (const auto& command : commands)
            for (const auto word : command.data) {
                // The index runs on across commands, so it stays the position in the original list
                // of accesses even after a split.
                EXPECT_EQ(word, command.mode == W ? 1000 + i : 0u) << c.name << " word " << i;
                ++i;
            }
        // The loop alone would pass if words were missing at the end; the count rules that out.
        EXPECT_EQ(i, c.accesses.size()) << c.name;
    }
}

TEST(ArbelSpiAccumulator, TakingTheCommandsLeavesNoneAndTheNextAccessStartsAfresh)
{
    SpiAccumulator accumulator;
    EXPECT_TRUE(accumulator.takeCommands().empty());
    accumulator.addWrite(0x100, 1);
    EXPECT_EQ(accumulator.takeCommands().size(), 1u);
    // Taking the commands also forgets where the last one ended; otherwise this write could be
    // lost or joined to a command already handed out.
    accumulator.addWrite(0x101, 2); // adjoins the command taken, yet starts its own
    const auto commands = accumulator.takeCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (SpiCommand{Mode::Write, 0x101, {2}}));
    EXPECT_EQ(accumulator.maxWordsPerCommand, 60u);
}

TEST(ArbelSpiPackets, BothInstructionFormsAreByteExact)
{
    using arbel::LinkType;
    // A command and the complete payload expected for it, so a change to any byte of the packet
    // format fails the case by name.
    struct Case {
        std::string name;
        SpiCommand command;
        LinkType type;
        std::vector<std::uint8_t> payload; // as queued (the link pads it to whole words)
    };
    const std::vector<Case> cases{
        {"long-form read of two words",
         {Mode::Read, 0x85D8, {0, 0}},
         LinkType::NeuronStateRead,
         {0x00, 0x00, 0x03, 0x01, 0xC2, 0x0A, 0x00, 0x00, 0x85, 0xD8, 0x00, 0x00, 0x00, 0x02, 0x60, 0x00,
          0, 0, 0, 0, 0, 0, 0, 0}},
        {"long-form write",
         {Mode::Write, 0x12620, {0xFFFFFFFF}},
         LinkType::Command,
         {0, 0, 0, 0, 0xC2, 0x0A, 0x00, 0x01, 0x26, 0x20, 0, 0, 0, 1, 0xE0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"short-form write of one register",
         {Mode::Write, 9, {0x1234}},
         LinkType::Command,
         {0, 0, 0, 0, 0x81, 0x09, 0x00, 0x00, 0x12, 0x34}},
        {"single read of register 0", {Mode::Read, 0, {0}}, LinkType::VersionRead,
         {0, 0, 0x01, 0x01, 0x01, 0x00, 0, 0, 0, 0}},
        {"burst write of three registers",
         {Mode::Write, 0x20, {1, 2, 3}},
         LinkType::Command,
         {0, 0, 0, 0, 0xC3, 0x20, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {"burst read of 31 registers (the most)",
         {Mode::Read, 0xE1, std::vector<std::uint32_t>(31, 0)},
         LinkType::Command,
         [] {
             // Six leading bytes, then four zero bytes for each of the 31 words, 130 bytes in all.
             std::vector<std::uint8_t> p{0, 0, 0, 0, 0x5F, 0xE1};
             p.resize(6 + 4 * 31, 0);
             return p;
         }()},
    };
    for (const auto& c : cases) {
        const auto packet = arbel::generateLinkPacket(2, c.command, c.type);
        EXPECT_EQ(packet->format(), tolvane::PktFmt::extended) << c.name;
        EXPECT_EQ(static_cast<int>(packet->extension()), 14) << c.name;
        EXPECT_EQ(packet->moduleId(), 2) << c.name;
        EXPECT_EQ(arbeltest::bytesOf(*packet), c.payload) << c.name;
        // The low byte of the header holds the payload size less one: 24 bytes give 23. This is
        // how a full payload of 256 bytes still fits in one byte, as 255.
        EXPECT_EQ(packet->header & 0xFF, c.payload.size() - 1) << c.name;
    }
}

TEST(ArbelSpiPackets, SixtyMemoryWordsFillAPacketAndWhatTheShortFormCannotSayIsRefused)
{
    SpiAccumulator accumulator;
    // Starts at 0x100 because only addresses from 256 on allow 60 words in one command.
    for (std::uint32_t i = 0; i < 60; ++i) accumulator.addWrite(0x100 + i, i);
    const auto full = arbel::generateLinkPacket(2, accumulator.takeCommands().at(0), arbel::LinkType::Command);
    // A long-form write has 16 bytes before its data, as the cases above show, and 60 words add
    // 240, which fills the 256 bytes exactly.
    EXPECT_EQ(full->count, 256u);

    // The accumulator would split this run after 31 registers, so the command is built by hand to
    // reach the check in generateLinkPacket.
    SpiCommand longRun{Mode::Write, 0, std::vector<std::uint32_t>(32, 7)};
    EXPECT_THROW(arbel::generateLinkPacket(2, longRun, arbel::LinkType::Command), std::invalid_argument);
    // Two words from 255 would cover the last register and the first memory address, which a
    // single instruction cannot do.
    SpiCommand crossing{Mode::Read, 255, {0, 0}};
    EXPECT_THROW(arbel::generateLinkPacket(2, crossing, arbel::LinkType::Command), std::invalid_argument);
    // One word above the limit: 16 + 61 * 4 is 260 bytes. This is a length_error, while the two
    // commands above are invalid_argument.
    SpiCommand tooLong{Mode::Write, 0x100, std::vector<std::uint32_t>(61, 7)};
    EXPECT_THROW(arbel::generateLinkPacket(2, tooLong, arbel::LinkType::Command), std::length_error);
    // EXPECT_THROW checks only the type, so the exception is caught here to compare its message
    // too.
    try {
        arbel::generateLinkPacket(64, SpiCommand{Mode::Read, 0, {0}}, arbel::LinkType::Command);
        FAIL() << "module 64 was taken";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Bad target ID");
    }
}

TEST(ArbelSpiAdapters, WordsGoMostSignificantByteFirstAndAFullPayloadTakesNoMore)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::i2c, tolvane::PktFmt::extended);
    arbel::SpiPacketBufferAdapter out(*packet);
    out.writeInstruction(0xC20A);
    out.writeData(0x01020304);
    // The buffer starts empty, and each write appends at its end: two bytes for an instruction,
    // four for a word.
    EXPECT_EQ(arbeltest::bytesOf(*packet), (std::vector<std::uint8_t>{0xC2, 0x0A, 1, 2, 3, 4}));
    const arbel::ConstSpiPacketBufferAdapter in(*packet);
    EXPECT_EQ(in.readInstruction(0), 0xC20A);
    EXPECT_EQ(in.readData(2), 0x01020304u);
    // Offsets count bytes and need no alignment: from byte 1 the word is 0A 01 02 03, the second
    // half of the instruction followed by three data bytes.
    EXPECT_EQ(in.readData(1), 0x0A010203u);
    // The bound is the payload's capacity, not what has been written. A word at 253 would end at
    // 257, past 256, while one at 252 ends exactly at 256, although only six bytes are filled so
    // far.
    EXPECT_THROW(in.readData(253), std::out_of_range);
    EXPECT_NO_THROW(in.readData(252));

    while (packet->count + 4 <= 256) out.writeData(0xAABBCCDD);
    EXPECT_EQ(packet->count, 254u);
    EXPECT_THROW(out.writeData(1), std::length_error);
    // The size must be checked before the first byte is appended; a partly written word would
    // leave the packet corrupt after the exception.
    EXPECT_EQ(packet->count, 254u) << "nothing of the refused word was appended";
    // This takes the count to 256, so the next instruction no longer fits.
    out.writeInstruction(0x1234);
    EXPECT_THROW(out.writeInstruction(1), std::length_error);
}
