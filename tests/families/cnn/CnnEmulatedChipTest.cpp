// The emulated CNN chips (chip/cnn/emulation) on the input-interface words a host may
// send, well formed or not: the events each chip parses, the words it cannot take with
// the text of the last, and what resetting it keeps. The runs both chips take alike run on
// both; where their words differ (lock flags, framing, the end of a sequence, refusals),
// each has its own table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Mirel2bTestEquality.hpp"
#include "emulation/Fx3Board.hpp"
#include "mirel2/emulation/Chip.hpp"
#include "mirel2b/emulation/Chip.hpp"

namespace {

// A chip at module 2 of an FX3 board's link, taking the host's packets there.
template <class Chip>
struct Rig {
    std::shared_ptr<emulation::Fx3Board> board = std::make_shared<emulation::Fx3Board>(
        usb::VendorId(0x04B4), usb::ProductId(0x5BC2), "CNN-CHIP", Chip::ChipSetId);
    // Built from board, so it must stay declared after it: members are initialized in the order of
    // their declaration, whatever the order of use.
    std::shared_ptr<Chip> chip = emulation::installChipModule<Chip>(emulation::gpifOf(board));

    // Input-interface words, three bytes each, in one packet of extension 15.
    void send(const std::vector<std::uint32_t>& words)
    {
        std::vector<std::uint8_t> payload;
        // Low byte first, so 0x400C0 goes out as C0 00 04. Bits 24 and up of a word are dropped
        // without notice.
        for (auto w : words)
            for (int b = 0; b < 3; ++b) payload.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
        // The header carries the payload's length in bytes, three times the number of words, so it
        // is built after the payload is complete.
        chip->receive(emulation::linkword::header(Chip::ModuleId, emulation::linkword::ExtendedFormat, payload.size(),
                                                  Chip::InputWordsExtension),
                      payload, board->gpif());
    }
    void act(std::uint16_t action)
    {
        // An action is one 16-bit value, low byte first, sent in extension 0 and not in the
        // extension of the input words; the length 2 in the header matches these two bytes.
        const std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(action), static_cast<std::uint8_t>(action >> 8)};
        chip->receive(emulation::linkword::header(Chip::ModuleId, emulation::linkword::ExtendedFormat, 2, 0), payload,
                      board->gpif());
    }
};

template <class InputEvent>
struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    std::vector<InputEvent> events;
    // The defaults describe words the chip takes without complaint, so such a row stops after its
    // events and still checks that nothing was counted.
    std::uint64_t errors = 0;
    std::string lastError = "";
};

template <class Chip>
void expectParsed(const std::vector<Case<typename Chip::InputEvent>>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board and chip for every case: a run left open, or an error counted, would
        // otherwise carry over into the next row.
        Rig<Chip> rig;
        rig.send(c.words);
        EXPECT_EQ(rig.chip->inputEvents(), c.events);
        const auto statistics = rig.chip->statistics();
        EXPECT_EQ(statistics.protocolErrors, c.errors);
        // The statistics keep only the latest text, so a row with two errors names the second one
        // here.
        EXPECT_EQ(statistics.lastProtocolError, c.lastError);
    }
}

// What both chips take alike: runs on a layer's memories (a pointer, bit 16 marking the
// last, and a data word per cell; a bias address has 10 bits) and the words between runs.
template <class Chip, class Lock>
std::vector<Case<typename Chip::InputEvent>> sharedCases(Lock lastLock, Lock clearLock)
{
    namespace ev = chip::cnn::event;
    using F = ev::FamilyOf<typename Chip::InputEvent>;
    // In the first row 0x400C0 opens neuron writes of layer 3 (bits 6 to 9). Pointer 0x21234 has
    // bit 16 clear, so another cell follows; 0x1FFFE is the kill bit and 0xFFFE, or -2. Pointer
    // 0x30002 has bit 16 set, so the run ends after its data word 5. In a router run, 0x20805
    // points to layer 2 (from bit 10) and feature 5, and 0x184 is 3 x 128 + 4, giving 3 and 4. The
    // last lock stands before the last data word and the clear lock after it.
    return {
        {"neuron writes of layer 3, a bias read of layer 1, a weight write of layer 0",
         {0x400C0, 0x21234, 0x1FFFE, 0x30002, 0x00005, 0x40078, 0x3FFFF, 0x0001F, 0x40020, 0x30001, 0x00180},
         {ev::WriteNeuronValue<F>{3, 0x1234, true, -2}, ev::WriteNeuronValue<F>{3, 2, false, 5},
          ev::ReadBiasValue<F>{1, 0x3FF, 31}, ev::WriteWeightValue<F>{0, 1, true, -128}}},
        {"lock words and kind 3 between runs", {0xE0000, 0x60000, lastLock, clearLock}, {}},
        {"a router run, a DVS run and sensor pixels, each closed by its locks",
         {0x40300, 0x20805, 0x184, lastLock, 0x185, clearLock, 0x40300, 0x23400, 0x10203, lastLock, 0x00405,
          clearLock, 0x40380, 0x4184, lastLock, 0x0105, clearLock},
         {ev::RouterEvent<F>{2, 5, 3, 4}, ev::RouterEvent<F>{2, 5, 3, 5}, ev::DvsEvent<F>{true, 2, 3, 0},
          ev::DvsEvent<F>{false, 4, 5, 0}, ev::ResetSensorPixel<F>{3, 4}, ev::KillSensorPixel<F>{2, 5}}},
        {"a data word outside a run", {0x00184}, {}, 1, "a word outside a run that is no command (0x184)"},
        {"a memory write without its data", {0xD50D0, 0xA0123, 0xA0000}, {}, 1,
         "a memory write without its data (0xa0000)"},
        {"a router run not closed", {0x40300, 0x20805, lastLock, 0x184, 0x00185}, {ev::RouterEvent<F>{2, 5, 3, 4}}, 1,
         "a run not closed by a clear lock word (0x185)"},
        {"a router run without its pointer", {0x40300, 0x00184}, {}, 1, "a router run without its pointer (0x184)"},
    };
}

using Mirel2Chip = mirel2::emulated::Chip;
using Mirel2bChip = mirel2b::emulated::Chip;

TEST(CnnEmulatedChip, Mirel2ParsesItsWordsAndCountsWhatItCannotTake)
{
    using namespace mirel2::event;
    // The two lock words are the only part of the shared runs that depends on the chip: 0xFF000
    // before a run's last data word and 0xFC000 after it.
    expectParsed<Mirel2Chip>(sharedCases<Mirel2Chip>(0xFF000u, 0xFC000u));
    // A register command followed by a data word is a write, and without one a read: 0xC0303 takes
    // 0x80055, while 0xC0064 stands alone. Memory accesses differ by bit 10 instead, 0xD50D0
    // writing and 0xD54D0 reading. A broken register sequence counts two errors, one for its
    // missing end and one for the word taken again outside it, and the write before it still
    // stands. A broken router run uses up the offending word: 0xC0063 counts once and yields no
    // register read.
    expectParsed<Mirel2Chip>({
        {"a pointer word inside a router run changes the pointer",
         {0x40300, 0x20805, 0x184, 0x20806, 0xFF000, 0x185, 0xFC000},
         {RouterEvent{2, 5, 3, 4}, RouterEvent{2, 6, 3, 5}}},
        {"register and memory accesses, ended by a synchronous command",
         {0xC0303, 0x80055, 0xC0064, 0xD50D0, 0xA0123, 0x801AB, 0xD54D0, 0xA0124, 0xC8000},
         {WriteRegisterValue{12, 0, 3, 0x55}, ReadRegisterValue{1, 2, 4}, WriteMemoryValue{1, 2, 3, 1, 0x123, 0x1AB},
          ReadMemoryValue{1, 2, 3, 1, 0x124}}},
        {"memory commands of every layer and operation open a run",
         {0x40290, 0x30001, 0x00007}, {WriteNeuronValue{10, 1, false, 7}}},
        {"a sequence without its end: the word is taken again outside it", {0xC0303, 0x80055, 0x00184},
         {WriteRegisterValue{12, 0, 3, 0x55}}, 2, "a word outside a run that is no command (0x184)"},
        {"a word inside a router run", {0x40300, 0x20805, 0xC0063}, {}, 1,
         "a word in a run that is neither data, pointer nor its last lock (0xc0063)"},
        {"a lock word announcing no data", {0x40300, 0x20805, 0xFF000, 0xFF000}, {}, 1,
         "no data word after a run's last lock (0xff000)"},
        {"a memory run without its pointer", {0x400C0, 0x00005}, {}, 1, "a memory run without its pointer (0x5)"},
        {"a memory pointer without data", {0x400C0, 0x20001, 0x20002}, {}, 1,
         "a memory run's pointer without data (0x20002)"},
        {"a memory access without its address", {0xD50D0, 0x00001}, {}, 1,
         "a memory command without its address (0x1)"},
    });
}

TEST(CnnEmulatedChip, Mirel2bParsesItsWordsAndCountsWhatItCannotTake)
{
    using namespace mirel2b::event;
    // Here the pair is 0xE5800 and 0xE4000. The event tables are the same as for mirel2, so a
    // change to a shared row has to hold on both chips.
    expectParsed<Mirel2bChip>(sharedCases<Mirel2bChip>(0xE5800u, 0xE4000u));
    // Unlike mirel2, a bare pointer word inside a router run is refused. To change the pointer,
    // 0xE4800 goes before the last data word under the old one and 0xE4000 after it; only then may
    // 0x20806 follow. A filter read takes a data word as a write does, here 0. The word 0x40290,
    // which opens neuron writes of layer 10 on mirel2, is no command here.
    expectParsed<Mirel2bChip>({
        {"the last data word under a pointer that changes is framed",
         {0x40300, 0x20805, 0x184, 0xE4800, 0x185, 0xE4000, 0x20806, 0xE5800, 0x186, 0xE4000},
         {RouterEvent{2, 5, 3, 4}, RouterEvent{2, 5, 3, 5}, RouterEvent{2, 6, 3, 6}}},
        {"register and memory accesses, ended by the lock word of the enables",
         {0xC0303, 0x80055, 0xC0064, 0xD50D0, 0xA0123, 0x801AB, 0xD54D0, 0xA0124, 0xE6000},
         {WriteRegisterValue{12, 0, 3, 0x55}, ReadRegisterValue{1, 2, 4}, WriteMemoryValue{1, 2, 3, 1, 0x123, 0x1AB},
          ReadMemoryValue{1, 2, 3, 1, 0x124}}},
        {"a filter write and a filter read", {0x40288, 0x30184, 0x01234, 0x40280, 0x30184, 0x00000},
         {WriteFilterValue{4, 3, 0x1234}, ReadFilterValue{4, 3}}},
        {"a pointer word inside a router run", {0x40300, 0x20805, 0x184, 0x20806}, {RouterEvent{2, 5, 3, 4}}, 1,
         "a word in a run that is neither data nor the lock before its last data word (0x20806)"},
        {"a pointer change not closed", {0x40300, 0x20805, 0xE4800, 0x185, 0x00186}, {RouterEvent{2, 5, 3, 5}}, 1,
         "a pointer change not closed by a clear lock word (0x186)"},
        {"a lock word announcing no data", {0x40300, 0x20805, 0xE5800, 0xE5800}, {}, 1,
         "no data word after a lock word that announced one (0xe5800)"},
        {"a filter command of no operation", {0x40290}, {}, 1, "a filter command of no operation (0x40290)"},
        {"a memory command of layer 9", {0x40240}, {}, 1,
         "a memory command of a layer the chip does not have (0x40240)"},
        {"a memory command of operation 2", {0x40010}, {}, 1, "a memory command of no operation (0x40010)"},
        {"a register command with bit 10 set", {0xC0403}, {}, 1,
         "a register command with bits set outside its address (0xc0403)"},
        {"a sequence without its end: the word is taken again outside it", {0xC0303, 0x80055, 0x00184},
         {WriteRegisterValue{12, 0, 3, 0x55}}, 2, "a word outside a run that is no command (0x184)"},
        {"a filter run without its pointer", {0x40288, 0x00005}, {}, 1,
         "a memory or filter run without its pointer (0x5)"},
        {"a memory pointer without data", {0x400C0, 0x20001, 0x20002}, {}, 1,
         "a memory or filter pointer without data (0x20002)"},
        {"a memory access without its address", {0xD50D0, 0x00001}, {}, 1,
         "a memory access without its address (0x1)"},
    });
}

// Resetting the chip (action 0) clears its registers and parser; mirel2 clears its
// memories too, mirel2b keeps them and clears its filter's cells.
TEST(CnnEmulatedChip, AResetClearsTheRegistersAndWhatEachChipClears)
{
    Rig<Mirel2Chip> mirel2;
    mirel2.send({0x400C0, 0x30002, 0x00005, 0xC0303, 0x80055, 0xC8000, 0xD50D0, 0xA0123, 0x801AB, 0xC8000});
    // Both cells must be there before the reset, or the checks for their absence below would pass
    // on a chip that had stored nothing.
    ASSERT_TRUE(mirel2.chip->neuron(3, 2).has_value() && mirel2.chip->memory(1, 2, 3, 1, 0x123).has_value());
    mirel2.act(0);
    EXPECT_EQ(mirel2.chip->registerCount(), 0u);
    EXPECT_FALSE(mirel2.chip->neuron(3, 2).has_value());
    EXPECT_FALSE(mirel2.chip->memory(1, 2, 3, 1, 0x123).has_value());

    Rig<Mirel2bChip> mirel2b;
    mirel2b.send({0x400C0, 0x30002, 0x00005, 0xC0303, 0x80055, 0xE6000, 0x40288, 0x30184, 0x01234});
    // In the pointer 0x30184 the low seven bits are 4 and the bits above them 3. The parsed filter
    // event lists the 4 first, while filterCell takes the 3 first.
    ASSERT_EQ(mirel2b.chip->filterCell(3, 4), std::optional<std::uint16_t>{0x1234});
    // A run cut short by the reset: the next word opens a run of its own.
    mirel2b.send({0x40300, 0x20805});
    mirel2b.act(0);
    // With the old run still open under its pointer, 0x184 would be data for layer 2, feature 5.
    // After the reset it has no run to belong to and has to be refused, which the last check
    // confirms.
    mirel2b.send({0x00184});
    EXPECT_EQ(mirel2b.chip->registerCount(), 0u);
    // The cell is compared whole, kill bit clear and value 5 as sent before the reset, so a memory
    // that was zeroed but still marked as written would fail.
    EXPECT_EQ(mirel2b.chip->neuron(3, 2), (std::optional<Mirel2bChip::Cell>{Mirel2bChip::Cell{false, 5}}));
    EXPECT_FALSE(mirel2b.chip->filterCell(3, 4).has_value());
    EXPECT_EQ(mirel2b.chip->statistics().lastProtocolError, "a word outside a run that is no command (0x184)");
}

} // namespace
