// The configuration records: a chip's identity and cookies, growing a configuration,
// the packed bits of synapses, destinations and the AER control registers, latches.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "corvex2/Corvex2Chip.hpp"

using namespace corvex2;

namespace {
// Every call builds a fresh default chip owned by the caller, so flags set in one test or case
// can't leak into another.
std::unique_ptr<Corvex2Chip> newChip() { return std::make_unique<Corvex2Chip>(); }
} // namespace

TEST(Corvex2Chip, DefaultChipHasItsIdentitiesCookiesAndZeroRegisters)
{
    auto chip = newChip();
    for (std::uint32_t i = 0; i < NumCores; ++i) {
        EXPECT_EQ(chip->cores[i].getId(), i);
        EXPECT_EQ(chip->cores[i]._cookie, coreCookieMap[i]);
        EXPECT_EQ(chip->cores[i].parameters.size(), CoreSpecificParameterInfo.size());
    }
    // Registers 5 and 6 collect the SADC bits and register 7 the monitor and powerdown bits; the
    // two SADC enables checked below are on, yet their registers read 0, because a set bit there
    // means a disabled input.
    for (auto reg : {AercRegister::Reg5, AercRegister::Reg6, AercRegister::Reg7})
        EXPECT_EQ(chip->getAercRegisterContent(reg), 0u);
    EXPECT_FALSE(chip->enablePg0ReferenceMonitor || chip->enablePg1ReferenceMonitor || chip->paramGen0Powerdown ||
                 chip->paramGen1Powerdown);
    EXPECT_TRUE(chip->sadcEnables.NccfExtinViGroup2Pg0 && chip->cores[3].sadcEnables.SohoDegain);
    // A second chip of the same run carries the same cookies.
    auto other = newChip();
    for (std::uint32_t i = 0; i < NumCores; ++i) EXPECT_EQ(other->cores[i]._cookie, chip->cores[i]._cookie);
}

// Pins how far init gets with a bad id: the id is stored first, then a bounds-checked lookup
// throws, so the cookie stays 0 and the parameters stay empty.
TEST(Corvex2Core, InitPastTheLastCoreStoresTheIdAndThrows)
{
    Corvex2Core core;
    EXPECT_THROW(
        {
            try {
                core.init(4);
            } catch (const std::out_of_range& error) {
                // The text is compared exactly, so an out_of_range worded differently fails here.
                // The rethrow lets EXPECT_THROW see the exception and check its type as well.
                EXPECT_STREQ(error.what(), "array::at");
                throw;
            }
        },
        std::out_of_range);
    EXPECT_EQ(core._id, 4u);
    EXPECT_EQ(core._cookie, 0u);
    EXPECT_TRUE(core.parameters.empty());
}

TEST(Corvex2Configuration, SetNumberOfChipsOnlyGrowsUpToFour)
{
    struct Case {
        std::size_t before;
        std::uint32_t requested;
        std::size_t after;
    };
    // The result is the larger of the present size and the request, with the request capped at
    // four: asking for 7 gives 4, while asking 3 chips for 2 leaves 3. A request of 0 removes
    // nothing, and an empty list can grow.
    for (const Case& c : {Case{1, 0, 1}, Case{1, 1, 1}, Case{1, 7, 4}, Case{3, 2, 3}, Case{0, 2, 2}}) {
        Corvex2Configuration config;
        config.chips.resize(c.before);
        config.setNumberOfChips(c.requested);
        EXPECT_EQ(config.chips.size(), c.after) << c.before << " chips, asked for " << c.requested;
    }
    // A default configuration already holds a chip, so chips[0] can be written before any growth.
    // Growing must keep what was set there and add chips in their default state, with their core
    // ids already assigned.
    Corvex2Configuration config;
    config.chips[0].paramGen1Powerdown = true;
    config.chips[0].cores[2].neurons[9].synapses[3].tag = 77;
    config.setNumberOfChips(3);
    ASSERT_EQ(config.chips.size(), 3u);
    EXPECT_TRUE(config.chips[0].paramGen1Powerdown);
    EXPECT_EQ(config.chips[0].cores[2].neurons[9].synapses[3].tag, 77u);
    EXPECT_FALSE(config.chips[2].paramGen1Powerdown);
    EXPECT_EQ(config.chips[2].cores[3].getId(), 3u);
}

TEST(Corvex2Synapse, ConfigurationBitsAndEquality)
{
    Corvex2Synapse synapse;
    EXPECT_EQ(synapse.getConf(), 0);
    synapse.dendrite = Dendrite::ampa;
    EXPECT_EQ(synapse.getConf(), 1024);
    synapse.weight[3] = true;
    // 1056 is 1024 + 32: weight[3] adds bit 5, and the ampa bit, bit 10, stays.
    EXPECT_EQ(synapse.getConf(), 1056);

    Corvex2Synapse example;
    example.dendrite = Dendrite::nmda;
    example.stp = true;
    example.weight = {true, false, true, false};
    example.preciseDelay = true;
    // 0x155 has bits 0, 2, 4, 6 and 8 set, five bits for the five settings above: the dendrite,
    // stp, two weights and the precise delay.
    EXPECT_EQ(example.getConf(), 0x155);

    Corvex2Synapse copy = example;
    EXPECT_TRUE(copy == example);
    copy.mismatchedDelay = true;
    EXPECT_FALSE(copy == example);
}

namespace {
// Order matters: entry k is the member behind latch number k + 1, so the test can index by latch -
// 1. Inserting or moving an entry without the matching Latch value breaks the loop that uses it.
constexpr bool Corvex2Neuron::*latchMembers[] = {
    &Corvex2Neuron::latchSoDc,      &Corvex2Neuron::latchSoAdaptation, &Corvex2Neuron::latchSoifKill,
    &Corvex2Neuron::latchCohoCaMem, &Corvex2Neuron::latchHoEnable,     &Corvex2Neuron::latchHoSoDe,
    &Corvex2Neuron::latchDeamAmpa,  &Corvex2Neuron::latchDenmNmda,     &Corvex2Neuron::latchDeConductance,
    &Corvex2Neuron::latchDeamAlpha, &Corvex2Neuron::latchDenmAlpha,    &Corvex2Neuron::latchDeMux,
    &Corvex2Neuron::latchSoifType,  &Corvex2Neuron::latchHoActive};
} // namespace

TEST(Corvex2Neuron, LatchesReadTheirFlagsAndNothingElse)
{
    Corvex2Core core;
    // Monitoring is switched on for the core and aimed at neuron 0, yet that neuron's Monitor
    // latch must still read false: getLatch doesn't consult the core's monitoring fields.
    core.neuronMonitoringOn = true;
    core.monitoredNeuron = 0;
    Corvex2Neuron& neuron = core.neurons[0];
    EXPECT_FALSE(neuron.getLatch(Latch::Monitor));
    neuron.latchHoActive = true;
    neuron.latchSoDc = true;
    EXPECT_TRUE(neuron.getLatch(Latch::HoActive));
    EXPECT_TRUE(neuron.getLatch(Latch::SoDc));
    EXPECT_FALSE(neuron.getLatch(Latch::SoAdaptation));
    // A number past the last latch reads as false and doesn't throw.
    EXPECT_FALSE(neuron.getLatch(static_cast<Latch>(15)));
    // Each latch reads its own member.
    for (std::uint32_t latch = 1; latch <= 14; ++latch) {
        Corvex2Neuron one;
        one.*latchMembers[latch - 1] = true;
        // Runs from 0 to 15 to take in the numbers on either side of the fourteen flags, which
        // must read false whichever member is set.
        for (std::uint32_t other = 0; other <= 15; ++other)
            EXPECT_EQ(one.getLatch(static_cast<Latch>(other)), other == latch) << latch << " " << other;
    }
}

TEST(Corvex2Destination, RoutingBits)
{
    struct Case {
        Corvex2Destination destination;
        std::uint64_t bits;
    };
    // The core flags fill bits 0 to 3, the two signed fields four bits each from bits 4 and 8, and
    // the tag starts at bit 12. Signed values are a sign bit above a three-bit magnitude, not
    // two's complement. For 0x52B9: cores 0 and 3 give 9, -3 gives 8 + 3 = B, 2 gives 2 and tag 5
    // gives 5.
    const Case cases[] = {
        {{}, 0},
        {{{true, false, false, true}, -3, 2, 5}, 0x52B9},
        {{{}, 7, -7, 0}, 0xF70},
        {{{}, 0, 0, 2047}, 2047u << 12},
        {{{true, true, true, true}, -7, -7, 0}, 0xFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(c.destination.toBits(), c.bits) << c.destination.toString();
    Corvex2Destination a{{true, false, false, false}, 1, 1, 3};
    Corvex2Destination b = a;
    EXPECT_TRUE(a == b);
    b.tag = 4;
    EXPECT_FALSE(a == b);
}

TEST(Corvex2Chip, SadcEnableBitsInterleaveThePairs)
{
    auto chip = newChip();
    chip->cores[1].sadcEnables.SoifMem = false;
    // The bit's place depends on the core's id as well as the flag: SoifMem is bit 2 for core 1
    // and bit 1 for core 0.
    EXPECT_EQ(chip->cores[1].getSadcEnableBits(), 4u);
    chip->cores[0].sadcEnables.SohoDegain = false;
    EXPECT_EQ(chip->cores[0].getSadcEnableBits(), 1u << 29);
    chip->cores[0].sadcEnables.SohoDegain = true;
    chip->cores[0].sadcEnables.SoifMem = false;
    // Core 1's SoifMem is still off from above, so register 5 merges both cores: 2 from core 0
    // plus 4 from core 1. Register 6 stays 0 because it serves cores 2 and 3.
    EXPECT_EQ(chip->getAercRegisterContent(AercRegister::Reg5), 6u);
    EXPECT_EQ(chip->getAercRegisterContent(AercRegister::Reg6), 0u);

    // Every disable flag of a register has a bit of its own, and together they fill all 32.
    auto all = newChip();
    std::uint32_t seen = 0;
    // Turns one flag off, reads the register and turns the flag back on, so each reading shows
    // that flag alone. The popcount check catches a flag with no bit or several, and the check
    // against seen catches two flags sharing one.
    const auto offOne = [&](bool& flag, AercRegister reg) {
        flag = false;
        const std::uint32_t bits = all->getAercRegisterContent(reg);
        flag = true;
        EXPECT_EQ(__builtin_popcount(bits), 1);
        EXPECT_EQ(seen & bits, 0u);
        seen |= bits;
    };
    for (int core : {2, 3}) {
        auto& e = all->cores[core].sadcEnables;
        for (bool* flag : {&e.SoifMem, &e.SoifRefectory, &e.SoadDpi, &e.SocaDpi, &e.DeamEdpi, &e.DeamIdpi,
                           &e.DenmEdpi, &e.DenmIdpi, &e.DegaIdpi, &e.DescIdpi, &e.SyW42, &e.SyW21, &e.SohoSogain,
                           &e.SohoDegain})
            offOne(*flag, AercRegister::Reg6);
    }
    auto& s = all->sadcEnables;
    for (bool* flag : {&s.NccfExtinViGroup0Pg1, &s.NccfCalRefbiasVGroup1Pg1, &s.NccfCalRefbiasVGroup2Pg1,
                       &s.NccfExtinViGroup2Pg1})
        offOne(*flag, AercRegister::Reg6);
    // Two cores with 14 flags each plus the four chip flags make 32, so a full mask means no bit
    // is left without a flag.
    EXPECT_EQ(seen, 0xFFFFFFFFu);
}

TEST(Corvex2Chip, MonitorRegisterBits)
{
    struct Case {
        const char* what;
        void (*set)(Corvex2Chip&);
        std::uint32_t reg7;
    };
    // Bit places differ by group. The stdbuf bits start with core 2, giving the order 2, 3, 0, 1,
    // while the monitor bits have core 0 at bit 4 and core 3 at bit 7. The pulse extender cases
    // fit 10 + 2 * core, plus 1 for the second monitor: core 3 gives 10 + 6 + 1 = 17.
    const Case cases[] = {
        {"core 2 stdbuf", [](Corvex2Chip& c) { c.cores[2].enableSyawStdbufAn = true; }, 1u << 0},
        {"core 3 stdbuf", [](Corvex2Chip& c) { c.cores[3].enableSyawStdbufAn = true; }, 1u << 1},
        {"core 0 stdbuf", [](Corvex2Chip& c) { c.cores[0].enableSyawStdbufAn = true; }, 1u << 2},
        {"core 1 stdbuf", [](Corvex2Chip& c) { c.cores[1].enableSyawStdbufAn = true; }, 1u << 3},
        {"core 0 monitor", [](Corvex2Chip& c) { c.cores[0].neuronMonitoringOn = true; }, 1u << 4},
        {"core 3 monitor", [](Corvex2Chip& c) { c.cores[3].neuronMonitoringOn = true; }, 1u << 7},
        {"pg0 reference", [](Corvex2Chip& c) { c.enablePg0ReferenceMonitor = true; }, 1u << 8},
        {"pg1 reference", [](Corvex2Chip& c) { c.enablePg1ReferenceMonitor = true; }, 1u << 9},
        {"core 0 pe1", [](Corvex2Chip& c) { c.cores[0].enablePulseExtenderMonitor1 = true; }, 1u << 10},
        {"core 1 pe2", [](Corvex2Chip& c) { c.cores[1].enablePulseExtenderMonitor2 = true; }, 1u << 13},
        {"core 3 pe2", [](Corvex2Chip& c) { c.cores[3].enablePulseExtenderMonitor2 = true; }, 1u << 17},
        {"pg0 powerdown", [](Corvex2Chip& c) { c.paramGen0Powerdown = true; }, 1u << 18},
        {"pg1 powerdown", [](Corvex2Chip& c) { c.paramGen1Powerdown = true; }, 0x80000},
    };
    for (const Case& c : cases) {
        auto chip = newChip();
        c.set(*chip);
        // Compares the whole register, so a setter that also raised some other bit would fail.
        EXPECT_EQ(chip->getAercRegisterContent(AercRegister::Reg7), c.reg7) << c.what;
    }
}

TEST(Corvex2Chip, RegistersForwardToTheirBlocksAndRefuseUnknownNumbers)
{
    auto chip = newChip();
    chip->dvsIf.onEvents = true;
    chip->bioamps.gain = 2;
    EXPECT_EQ(chip->getAercRegisterContent(AercRegister::Reg0), 8u);
    EXPECT_EQ(chip->getAercRegisterContent(AercRegister::Reg3), 4u);
    // 8 and 9 lie just past the last register, Reg7, and must be refused with the number in the
    // message.
    for (std::uint32_t reg : {8u, 9u}) {
        try {
            chip->getAercRegisterContent(static_cast<AercRegister>(reg));
            // Reached only if the call returned normally; FAIL also leaves the test at once, so 9
            // isn't tried after 8 was accepted.
            FAIL() << reg;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Bad reg argument (" + std::to_string(reg) + ") to getAercRegisterContent");
        }
    }
}
