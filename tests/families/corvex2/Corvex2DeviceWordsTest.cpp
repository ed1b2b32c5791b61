// The corvex2 device words: bit-exact examples of every kind and the checks that keep
// a value out of its neighbours' fields.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex2/Corvex2DeviceWords.hpp"

using namespace corvex2;
using namespace corvex2::EventGenerators;

namespace {

// Fills a destination as given and checks nothing, so a test decides alone what reaches the
// encoder.
Corvex2Destination destination(std::array<bool, 4> cores, int x, int y, std::uint32_t tag)
{
    Corvex2Destination d;
    d.core = cores;
    d.xHop = x;
    d.yHop = y;
    d.tag = tag;
    return d;
}

// Writes the address by hand instead of going through a table row: the generator starts at bit 19
// and the branch at bit 12, so generator 2 with branch 5 gives 0x105000. The cookie stays unset,
// because the encoder's checks look at address, type, coarse and fine value only.
Corvex2Parameter parameter(std::uint64_t generator, std::uint64_t branch, std::uint32_t coarse, std::uint32_t fine,
                           char type)
{
    Corvex2Parameter p;
    p._address = generator << 19 | branch << 12;
    p.coarseValue = coarse;
    p.fineValue = fine;
    p.type = type;
    return p;
}

} // namespace

TEST(Corvex2DeviceWords, EveryKindPacksItsFieldsUnderItsPrefix)
{
    // Cores 0 and 2 give 0x5, the x hop -1 gives 0x90, the y hop 2 gives 0x200 and tag 9 gives
    // 0x9000, together 0x9295. Three expected words below are built on this value, so a mismatch
    // ends the test here.
    const auto hop = destination({true, false, true, false}, -1, 2, 9);
    ASSERT_EQ(hop.toBits(), 0x9295u);
    struct Case {
        const char* what;
        std::uint64_t word;
        // In the CAM word the low 16 bits are 0x4C55: the neuron's low nibble 5, synapse 5 from
        // bit 4, the neuron's high nibble 3 from bit 10 and core 1 from bit 14. Parameter N ends
        // in 0x6C9: coarse 3 from bit 9, fine 100 from bit 1 and bit 0 set for N. The latch word
        // 0x5C87 has core 2 from bit 13, bit 12 for set, neuron 200 from bit 4 and type 7; a reset
        // leaves bit 12 and the neuron clear.
        std::uint64_t expected;
    } cases[] = {
        {"CAM: split neuron, configuration's top bit in bit 37", genProgramCamEvent(1, 0x35, 5, 0x123, 0x401),
         0xE009234C55},
        {"DVS filter row 2", genProgramDvsFilterEvent(2, 10, 20), 0x80000A0282},
        {"DVS filter row of no pixel", genProgramDvsFilterEvent(63, 511, 511), 0x8000FFFFFF},
        {"parameter N", genParamGenEvent(parameter(2, 5, 3, 100, 'N')), 0x40001056C9},
        {"parameter P", genParamGenEvent(parameter(2, 5, 3, 100, 'P')), 0x40001056C8},
        {"latch set", genConfigLatchEvent(2, 200, Latch(7)), 0x5C87},
        {"latch reset", genResetLatchesEvent(3, Latch(5)), 0x6005},
        {"AER content keeps all 32 bits", genAerControlEvent(AercRegister::Reg7, 0xFFFFFFFF), 0x1FFFFFFFF7},
        {"input spike", genInputSpikeEvent(hop), 0x2000009295},
        {"R1 LUT", genProgramR1LutEvent(3, 255, 3, hop), 0xA000000000 | 0x9295ull << 12 | 3u << 10 | 255u << 2 | 3},
        {"DVS LUT", genProgramDvsLutEvent(4095, hop), 0x9000000000 | 0x9295ull << 12 | 4095},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.word, c.expected) << c.what;
        // A device word is 40 bits wide, so nothing may appear above bit 39.
        EXPECT_EQ(c.word >> 40, 0u) << c.what;
    }
}

TEST(Corvex2DeviceWords, AValueOutsideItsFieldThrowsTheEncodersCheckAndNoWord)
{
    // A parameter that passes every check. The cases capture it by value and spoil one field of
    // their own copy, so no case affects the next and the named check is the one that fails.
    auto bad = parameter(0, 0, 0, 0, 'N');
    struct Case {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[] { genProgramCamEvent(4, 0, 0, 0, 0); }, "genProgramCamEvent: core < NumCores"},
        {[] { genProgramCamEvent(0, 256, 0, 0, 0); }, "genProgramCamEvent: neuron < NeuronsPerCore"},
        {[] { genProgramCamEvent(0, 0, 64, 0, 0); }, "genProgramCamEvent: synapse < SynapsesPerNeuron"},
        {[] { genProgramCamEvent(0, 0, 0, 2048, 0); }, "genProgramCamEvent: synapticTag < (1U << TagWidthBits)"},
        {[] { genProgramCamEvent(0, 0, 0, 0, 0x800); },
         "genProgramCamEvent: synapseConfig <= (CamSynapseConfMask >> CamSynapseConfShift)"},
        {[] { genProgramR1LutEvent(4, 0, 0, {}); }, "genProgramR1LutEvent: core < NumCores"},
        {[] { genProgramR1LutEvent(0, 256, 0, {}); }, "genProgramR1LutEvent: neuron < NeuronsPerCore"},
        {[] { genProgramR1LutEvent(0, 0, 4, {}); }, "genProgramR1LutEvent: fanoutTagIndex < TagsPerNeuron"},
        {[] { genProgramDvsLutEvent(4096, {}); }, "genProgramDvsLutEvent: row <= DvsLutRowMask"},
        {[] { genProgramDvsFilterEvent(64, 0, 0); }, "genProgramDvsFilterEvent: row <= DvsFilterRowMask"},
        {[] { genProgramDvsFilterEvent(0, 512, 0); },
         "genProgramDvsFilterEvent: x <= (DvsFilterXAddrMask >> DvsFilterXAddrShift)"},
        {[] { genProgramDvsFilterEvent(0, 0, 512); },
         "genProgramDvsFilterEvent: y <= (DvsFilterYAddrMask >> DvsFilterYAddrShift)"},
        {[bad]() mutable {
             bad._address = 1;
             genParamGenEvent(bad);
         },
         "genParamGenEvent: (param.getAddress() & ~(ParamGenPGMask | ParamGenBranchMask)) == 0"},
        {[bad]() mutable {
             bad.type = 'V';
             genParamGenEvent(bad);
         },
         "genParamGenEvent: param.type == 'P' || param.type == 'N'"},
        {[bad]() mutable {
             bad.coarseValue = 6;
             genParamGenEvent(bad);
         },
         "genParamGenEvent: param.coarseValue <= MaxParamGenMasterSrcSel"},
        {[bad]() mutable {
             bad.fineValue = 256;
             genParamGenEvent(bad);
         },
         "genParamGenEvent: param.fineValue <= MaxParamGenIDivFine"},
        {[] { genConfigLatchEvent(4, 0, Latch::SoDc); }, "genConfigLatchEvent: core < NumCores"},
        {[] { genConfigLatchEvent(0, 256, Latch::SoDc); }, "genConfigLatchEvent: neuron < NeuronsPerCore"},
        {[] { genResetLatchesEvent(4, Latch::SoDc); }, "genResetLatchesEvent: core < NumCores"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // ADD_FAILURE records the case and goes on, where FAIL would skip the remaining ones.
            ADD_FAILURE() << "no throw: " << c.text;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(Corvex2DeviceWords, WriteToLatchAppendsEachWordTwice)
{
    std::vector<std::uint64_t> words;
    writeToLatch(words, 2, 200, Latch(7));
    // AllNeurons in place of a neuron number selects the core-wide reset word, 0x6005, while
    // neuron 200 above gives a set word. Both calls append to the same list, so the order of the
    // calls is the order on the device.
    writeToLatch(words, 3, AllNeurons, Latch(5));
    EXPECT_EQ(words, (std::vector<std::uint64_t>{0x5C87, 0x5C87, 0x6005, 0x6005}));
}
