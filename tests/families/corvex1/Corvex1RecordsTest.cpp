/*
 * Pins the default contents of corvex1's configuration records and the exact binary and JSON forms
 * in which they and the events are stored. Ids flow from the outside in: a configuration numbers
 * its chips, and each chip passes its id on to cores, bias groups and neurons. Sizes and hex dumps
 * are written out literally, so a reordered, widened or added field fails here before it makes
 * saved data unreadable. Whole configurations and cores are built on the heap because they hold
 * thousands of neurons.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "TestBytes.hpp"
#include "corvex1/Corvex1ConfigurationTypes.hpp"
#include "corvex1/Corvex1Types.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"

using namespace corvex1;

namespace {

using DestinationFields = std::array<int, 8>;

// Flattens a destination into ints so that one comparison covers all its fields and a failure
// prints numbers. The order matches the binary form checked further down.
DestinationFields fields(const Corvex1Destination& d)
{
    return {d.targetChipId, d.inUse, d.virtualCoreId, d.coreMask, d.sx, d.sy, d.dx, d.dy};
}

// The default synapse type is NMDA, whose value is 2 and not 0, so a zero-filled synapse would not
// equal a default one.
void expectDefaultSynapses(const Corvex1Neuron& neuron)
{
    for (const auto& s : neuron.synapses) {
        EXPECT_EQ(s.synType, Corvex1SynType::NMDA);
        EXPECT_EQ(s.listenNeuronId, 0);
        EXPECT_EQ(s.listenCoreId, 0);
    }
}

} // namespace

TEST(Corvex1Configuration, IdsComeFromPositions)
{
    const auto config = std::make_unique<Corvex1Configuration>();
    ASSERT_EQ(config->chips.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        const auto& chip = config->chips[c];
        EXPECT_EQ(chip.chipId, c);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& core = chip.cores[k];
            EXPECT_EQ(std::make_tuple(core.chipId, core.coreId), std::make_tuple(c, k));
            EXPECT_EQ(std::make_tuple(core.parameterGroup.getChipId(), core.parameterGroup.getCoreId()),
                      std::make_tuple(c, k));
            for (std::size_t n = 0; n < 256; ++n) {
                const auto& neuron = core.neurons[n];
                // An ASSERT, so that a numbering mistake stops at the first wrong neuron instead
                // of reporting up to 4096 of them.
                ASSERT_EQ(std::make_tuple(neuron.chipId, neuron.coreId, neuron.neuronId), std::make_tuple(c, k, n));
            }
        }
    }
    const auto& neuron = config->chips[2].cores[1].neurons[7];
    expectDefaultSynapses(neuron);
    // A new neuron already has its first destination in use, aimed at target chip 16 with its own
    // core as virtual core. The other three stay all zero, which means not in use.
    EXPECT_EQ(fields(neuron.destinations[0]), (DestinationFields{16, 1, 1, 0, 0, 0, 0, 1}));
    for (int d = 1; d < 4; ++d) EXPECT_EQ(fields(neuron.destinations[d]), DestinationFields{}) << d;
}

TEST(Corvex1Configuration, OffBoardDestinationPerChip)
{
    // (sx, sy, dx, dy) for chips 0 to 3; the virtual core is the neuron's core.
    const std::array<std::array<int, 4>, 4> expected{{{0, 1, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 1}, {1, 0, 1, 1}}};
    for (std::uint8_t chip = 0; chip < 4; ++chip) {
        const Corvex1Neuron neuron(chip, 3, 200);
        const auto f = fields(neuron.destinations[0]);
        // sx and dx are the low bit of the chip id, dy is the high bit and sy is its inverse. Chip
        // 1 has low bit 1 and high bit 0, which gives (1, 1, 1, 0).
        EXPECT_EQ((std::array<int, 4>{f[4], f[5], f[6], f[7]}), expected[chip]) << int(chip);
        EXPECT_EQ(f[0], 16);
        EXPECT_EQ(f[1], 1);
        EXPECT_EQ(f[2], 3);
        EXPECT_EQ(f[3], 0);
    }
    // Chip ids above 3 take their two low bits.
    EXPECT_EQ(fields(Corvex1Neuron(6, 0, 0).destinations[0]), (DestinationFields{16, 1, 0, 0, 0, 0, 0, 1}));
}

TEST(Corvex1Configuration, DefaultsOfTheSmallRecords)
{
    const Corvex1Neuron neuron;
    // A default neuron equals one built for chip 0, core 0, so its first destination is in use as
    // well. A bare destination, checked below, is all zero: the neuron fills it in, not the
    // record.
    EXPECT_EQ(fields(neuron.destinations[0]), (DestinationFields{16, 1, 0, 0, 0, 1, 0, 0}));
    expectDefaultSynapses(neuron);
    EXPECT_EQ(fields(Corvex1Destination{}), DestinationFields{});
    const Corvex1Chip chip;
    EXPECT_EQ(chip.chipId, 0);
    // A chip built without an id still numbers its cores and neurons by position.
    EXPECT_EQ(chip.cores[3].coreId, 3);
    EXPECT_EQ(chip.cores[3].neurons[255].neuronId, 255);
    const Corvex1Core core;
    EXPECT_EQ(std::make_tuple(core.chipId, core.coreId, core.parameterGroup.paramMap.size()),
              std::make_tuple(0, 0, std::size_t{25}));
}

TEST(Corvex1Configuration, BinaryFormAndSizes)
{
    Corvex1Synapse synapse;
    synapse.synType = Corvex1SynType::AMPA;
    synapse.listenNeuronId = 0x0102;
    synapse.listenCoreId = 3;
    // The type takes four bytes, the neuron id two and the core id one, low byte first, with no
    // padding: 7 bytes in all. AMPA is written as 3, and 0x0102 as 02 01.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(synapse)), "03 00 00 00 02 01 03");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(Corvex1Neuron(2, 1, 7).destinations)),
              "10 01 01 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // 64 synapses of 7 bytes are 448, four destinations of 8 bytes are 32, and the neuron's own
    // ids take the last 4, which makes 484.
    EXPECT_EQ(kestrum::serializeToBuffer(Corvex1Neuron{}).size(), 484u);
    const auto core = std::make_unique<Corvex1Core>(1, 2);
    // 256 neurons x 484 bytes = 123904, which leaves no room for a length prefix: the array has a
    // fixed size.
    EXPECT_EQ(kestrum::serializeToBuffer(core->neurons).size(), 123904u);

    // A whole configuration both ways, and an unknown synapse type refused on the way in.
    auto config = std::make_unique<Corvex1Configuration>();
    // The two edits sit deep in different chips, one in the last synapse of a neuron and one in a
    // bias map, so a reader that slips out of step along the way would miss them.
    config->chips[3].cores[2].neurons[100].synapses[63].listenNeuronId = 999;
    config->chips[1].cores[0].parameterGroup.paramMap.at("R2R_P").fineValue = 9;
    const auto bytes = kestrum::serializeToBuffer(*config);
    auto back = std::make_unique<Corvex1Configuration>();
    // Emptied so that the four chips must come from the bytes and not from the default
    // constructor.
    back->chips.clear();
    kestrum::deserializeExactInto(bytes, *back);
    ASSERT_EQ(back->chips.size(), 4u);
    EXPECT_EQ(back->chips[3].cores[2].neurons[100].synapses[63].listenNeuronId, 999);
    EXPECT_EQ(back->chips[1].cores[0].parameterGroup.paramMap.at("R2R_P").fineValue, 9);
    // Writing the copy again and comparing all bytes covers every serialized field, not just the
    // two edited ones.
    EXPECT_EQ(kestrum::serializeToBuffer(*back), bytes);

    auto bad = kestrum::serializeToBuffer(synapse);
    // The low byte of the type comes first, so this turns AMPA's 3 into 4, one past the highest
    // enumerator.
    bad[0] = 4;
    Corvex1Synapse refused;
    EXPECT_ANY_THROW(kestrum::deserializeExactInto(bad, refused));
}

TEST(Corvex1Configuration, JsonKeysInReflectedOrder)
{
    const std::string synapse = kestrum::saveStateToJSON(Corvex1Synapse{});
    EXPECT_LT(synapse.find("\"synType\": 2"), synapse.find("\"listenNeuronId\""));
    EXPECT_LT(synapse.find("\"listenNeuronId\""), synapse.find("\"listenCoreId\""));
    const std::string chip = kestrum::saveStateToJSON(Corvex1Chip(1));
    // Cores and neurons carry a chipId of their own, so rfind is needed to reach the chip's, which
    // is written after all of its cores.
    EXPECT_LT(chip.find("\"cores\""), chip.rfind("\"chipId\": 1"));
    const std::string group = kestrum::saveStateToJSON(Corvex1ParameterGroup(2, 1));
    EXPECT_LT(group.find("\"key\": \"IF_AHTAU_N\""), group.find("\"key\": \"R2R_P\""));
    EXPECT_LT(group.find("\"paramMap\""), group.find("\"coreId\": 1"));
    EXPECT_LT(group.find("\"coreId\": 1"), group.find("\"chipId\": 2"));
    // A synapse type outside the four enumerators is refused.
    Corvex1Synapse target;
    EXPECT_ANY_THROW(kestrum::loadStateFromJSON(
        target, R"({"value0": {"synType": 7, "listenNeuronId": 0, "listenCoreId": 0}})"));
}

TEST(Corvex1FpgaSpikeEvent, MembersAndBinaryForm)
{
    const FpgaSpikeEvent event(15, 255, 3, 100);
    // Each constructor argument comes out as two bytes, low byte first, in argument order: 255
    // becomes FF 00 and 100 becomes 64 00.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(event)), "0F 00 FF 00 03 00 64 00");
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(FpgaModuleType::SpikeGenerator)), "01 00 00 00");
    EXPECT_EQ(kestrum::registeredName<FpgaModuleType>(), "corvex1::FpgaModuleType");
}

TEST(Corvex1Events, ReflectedOrderDiffersFromDeclarationOrder)
{
    corvex1::Spike s;
    s.chipId = 1;
    s.coreId = 2;
    s.neuronId = 0x0304;
    s.timestamp = 0x05060708;
    // Each byte of the spike has its own value, so the dump shows the order directly: timestamp,
    // neuron id, core id, chip id, each low byte first.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(s)), "08 07 06 05 04 03 02 01");
    const std::string json = kestrum::saveStateToJSON(s);
    EXPECT_LT(json.find("\"timestamp\""), json.find("\"neuronId\""));
    EXPECT_LT(json.find("\"neuronId\""), json.find("\"coreId\""));
    EXPECT_LT(json.find("\"coreId\""), json.find("\"chipId\""));

    const corvex1::Corvex1Event wrap = corvex1::TimestampWrapEvent{7};
    EXPECT_EQ(wrap.index(), 1u);
    // A variant is written as its four-byte index followed by the alternative alone, so a wrap
    // takes 4 + 4 bytes. Swapping the alternatives of Corvex1Event would change the meaning of
    // stored events.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(wrap)), "01 00 00 00 07 00 00 00");
    EXPECT_EQ(kestrum::registeredName<corvex1::Corvex1Event>(), "corvex1::Corvex1Event");
    EXPECT_EQ(kestrum::registeredName<corvex1::Spike>(), "corvex1::Spike");
    EXPECT_EQ(kestrum::registeredName<corvex1::TimestampWrapEvent>(), "corvex1::TimestampWrapEvent");
}
