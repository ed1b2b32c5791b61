// A mirel configuration as write events: the order of cores and registers, memory
// addresses, zero extents, layer indices past 255, short kill tensors and the two forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <variant>
#include <vector>

#include "MirelFixtures.hpp"
#include "MirelPopulated.hpp"
#include "mirel/ConfigurationTranslation.hpp"

using namespace mirel::configuration;
using namespace mirel::event;

namespace {

// Reads the half-open span [from, to) of events and returns the register indexes in event order. A
// wrong core is reported with its position and the loop goes on, but an event of another type
// makes std::get throw, which fails the calling test.
std::vector<std::uint8_t> registerIndexes(const std::vector<InputEvent>& events, std::size_t from, std::size_t to,
                                          std::uint8_t core)
{
    std::vector<std::uint8_t> indexes;
    for (std::size_t k = from; k < to; ++k) {
        const auto& write = std::get<WriteRegisterValue>(events.at(k));
        EXPECT_EQ(write.layer, core) << k;
        indexes.push_back(write.index);
    }
    return indexes;
}

std::vector<std::uint8_t> range(std::uint8_t first, std::uint8_t last)
{
    std::vector<std::uint8_t> values;
    // Both ends are included. The counter is wider than the values because a std::uint8_t counter
    // would wrap from 255 to 0 and never leave the loop if last were 255.
    for (unsigned v = first; v <= last; ++v) values.push_back(static_cast<std::uint8_t>(v));
    return values;
}

// The 31 register indexes expected for a layer, with gaps after 9 and 21. Position and index
// differ past the first gap: position 20 is register 36 and position 27 is register 43.
const std::vector<std::uint8_t> layerRegisters = [] {
    auto all = range(0, 9);
    for (auto v : range(16, 21)) all.push_back(v);
    for (auto v : range(32, 46)) all.push_back(v);
    return all;
}();

// Keeps only the addresses of writes of type E, in event order. Events of other types are skipped,
// so a caller that cares about them has to check the size as well.
template <class E>
std::vector<std::uint32_t> addresses(const std::vector<InputEvent>& events)
{
    std::vector<std::uint32_t> out;
    for (const auto& e : events)
        if (const auto* write = std::get_if<E>(&e)) out.push_back(write->address);
    return out;
}

} // namespace

TEST(MirelTranslation, DefaultConfigurationInCountAndOrder)
{
    const MirelConfiguration c;
    const auto events = mirelConfigurationToEvent(c);
    // Nine layers of 34 events make 306, then 16, 3 and 12 registers for cores 12, 13 and 14 make
    // 337. The check is fatal because the lines below index into the vector.
    ASSERT_EQ(events.size(), 337u);
    for (std::uint8_t layer = 0; layer < 9; ++layer) {
        // Each layer takes 31 registers, then one weight, one bias and one neuron, since the
        // default tensors hold a single element. Layer 2 therefore starts at event 68.
        const std::size_t base = 34u * layer;
        EXPECT_EQ(registerIndexes(events, base, base + 31, layer), layerRegisters) << +layer;
        EXPECT_EQ(std::get<WriteWeightValue>(events[base + 31]), (WriteWeightValue{layer, 0, false, 0}));
        EXPECT_EQ(std::get<WriteBiasValue>(events[base + 32]), (WriteBiasValue{layer, 0, false, 0}));
        EXPECT_EQ(std::get<WriteNeuronValue>(events[base + 33]), (WriteNeuronValue{layer, 0, false, 0}));
    }
    EXPECT_EQ(registerIndexes(events, 306, 322, 12), range(0, 15));
    EXPECT_EQ(registerIndexes(events, 322, 325, 13), range(0, 2));
    EXPECT_EQ(registerIndexes(events, 325, 337, 14), range(0, 11));

    // The words are the generators': a few golden ones of the default configuration.
    EXPECT_EQ(std::get<WriteRegisterValue>(events[0]).data, 0x00);   // layer 0, register 0
    EXPECT_EQ(std::get<WriteRegisterValue>(events[6]).data, 0x20);   // kernel clock pulse 16
    EXPECT_EQ(std::get<WriteRegisterValue>(events[7]).data, 0x50);   // kernel setup 16, macro read 1
    EXPECT_EQ(std::get<WriteRegisterValue>(events[27]).data, 0x41);  // register 43: return to zero, setup 16
    EXPECT_EQ(std::get<WriteRegisterValue>(events[34 + 20]).data, 0x10); // layer 1, register 36: index 1
    EXPECT_EQ(std::get<WriteRegisterValue>(events[306]).data, 0x3c);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[320]).data, 0x02);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[322]).data, 0x03);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[325]).data, 0x04);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[331]).data, 0xa9);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[332]).data, 0x40);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[334]).data, 0x10);

    // The appending form adds after what the vector holds; twice gives the list twice.
    std::vector<InputEvent> twice{RouterEvent{}};
    mirelConfigurationToEvent(c, twice);
    mirelConfigurationToEvent(c, twice);
    ASSERT_EQ(twice.size(), 1 + 2 * 337u);
    // The three-iterator std::equal does not know where the second range ends, so it relies on the
    // size asserted just above. The first copy starts after the router event, the second at 1 +
    // 337.
    EXPECT_TRUE(std::equal(events.begin(), events.end(), twice.begin() + 1));
    EXPECT_TRUE(std::equal(events.begin(), events.end(), twice.begin() + 338));
}

// From the low bits up, an address holds the input feature, the output feature, then the kernel
// position, which is the third index plus the fourth times the third extent. In the first case
// three inputs need 2 bits and two outputs need 1, so the kernel position 2 + 1 * 3 = 5 is shifted
// by 3: 40 + 4 + 2 = 46.
TEST(MirelTranslation, WeightAddresses)
{
    struct Case {
        std::array<std::uint64_t, 4> dims;
        std::array<std::uint64_t, 4> element;
        std::uint32_t address;
    };
    const Case cases[] = {
        {{2, 3, 3, 3}, {1, 2, 2, 1}, 46},          // ((2 + 1 * 3) << 3) | (1 << 2) | 2
        {{1, 4, 2, 2}, {0, 3, 1, 1}, (3u << 2) | 3}, // one output feature: no output bits
        {{5, 1, 1, 1}, {4, 0, 0, 0}, 4},           // one input feature: output from bit 0
    };
    for (const Case& k : cases) {
        util::tensor::Array4Int8 weights(k.dims);
        util::tensor::Array4Bool kills(k.dims);
        const auto position = k.element[0] * weights.offsets[0] + k.element[1] * weights.offsets[1] +
                              k.element[2] * weights.offsets[2] + k.element[3];
        weights.values[position] = -9;
        kills.values[position] = true;
        std::vector<InputEvent> events;
        Translation::weightsArrayToEvents(3, weights, kills, events);
        ASSERT_EQ(events.size(), weights.values.size());
        // Events follow the storage order of the tensor, so the flat position also finds the
        // event, whatever address it carries.
        const auto& write = std::get<WriteWeightValue>(events[position]);
        EXPECT_EQ(write, (WriteWeightValue{3, k.address, true, -9})) << k.address;
    }

    util::tensor::Array4Int8 square(1, 1, 2, 2);
    std::vector<InputEvent> events;
    Translation::weightsArrayToEvents(0, square, util::tensor::Array4Bool(1, 1, 2, 2), events);
    // The last index runs fastest in the tensor but is the one multiplied in the address, hence 0,
    // 2, 1, 3 and not a rising sequence.
    EXPECT_EQ(addresses<WriteWeightValue>(events), (std::vector<std::uint32_t>{0, 2, 1, 3}));
}

TEST(MirelTranslation, NeuronAndBiasAddresses)
{
    util::tensor::Array3Int16 neurons(4, 2, 3);
    std::vector<InputEvent> events;
    Translation::neuronStatesArrayToEvents(1, neurons, util::tensor::Array3Bool(4, 2, 3), events);
    ASSERT_EQ(events.size(), 24u);
    // (3, 1, 2) is element 3 * 6 + 1 * 3 + 2: x << 4 | y << 2 | f = 27.
    EXPECT_EQ(std::get<WriteNeuronValue>(events[23]).address, 27u);
    // The feature is the first tensor index, and x and y are the second and third. Element 23 has
    // f = 3, x = 1, y = 2, giving 16 + 8 + 3 = 27, while event 1 only moves y, which starts at bit
    // 2.
    EXPECT_EQ(std::get<WriteNeuronValue>(events[1]).address, 1u << 2);

    util::tensor::Array1Int16 biases(5);
    biases.values = {1, 2, 3, 4, 5};
    events.clear();
    Translation::biasArrayToEvents(0, biases, util::tensor::Array1Bool(5), events);
    EXPECT_EQ(addresses<WriteBiasValue>(events), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(std::get<WriteBiasValue>(events[4]).bias, 5);
}

TEST(MirelTranslation, ZeroExtentsAndLayerIndicesPast255)
{
    CNNLayerConfig layer;
    // One zero extent empties the whole tensor, so no weight is written and the bias moves up to
    // event 31, right behind the registers.
    layer.weights = util::tensor::Array4Int8(2, 0, 1, 1);
    std::vector<InputEvent> events;
    Translation::cnnLayerConfigToEvent(layer, {}, {}, 0, events);
    ASSERT_EQ(events.size(), 33u);
    EXPECT_TRUE(std::holds_alternative<WriteBiasValue>(events[31]));
    EXPECT_TRUE(std::holds_alternative<WriteNeuronValue>(events[32]));

    layer.biases = util::tensor::Array1Int16(0);
    layer.neurons_initial_value = util::tensor::Array3Int16(0, 3, 3);
    events.clear();
    Translation::cnnLayerConfigToEvent(layer, {}, {}, 0, events);
    EXPECT_EQ(events.size(), 31u);

    events.clear();
    // The layer field of an event has 8 bits, so 260 arrives as 260 - 256 = 4.
    Translation::cnnLayerConfigToEvent(CNNLayerConfig{}, {}, {}, 260, events);
    ASSERT_EQ(events.size(), 34u);
    for (const auto& e : events) std::visit([](const auto& write) {
            // The requires test lets the visitor compile for event types that have no layer
            // member; such events pass through unchecked.
            if constexpr (requires { write.layer; }) EXPECT_EQ(write.layer, 4);
        }, e);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[20]).data >> 4, 4); // register 36
}

TEST(MirelTranslation, AShortKillTensorFailsAfterTheWritesBeforeIt)
{
    CNNLayerConfig layer;
    // The typed std::int8_t{5} is the fill value, not an extent. The two weights meet a default
    // kill tensor of one element, so the first is written and the second throws.
    layer.weights = util::tensor::Array4Int8(std::int8_t{5}, 2, 1, 1, 1);
    std::vector<InputEvent> events;
    EXPECT_THROW(Translation::cnnLayerConfigToEvent(layer, {}, {}, 2, events), std::out_of_range);
    ASSERT_EQ(events.size(), 32u); // 31 registers and the first weight
    EXPECT_EQ(std::get<WriteWeightValue>(events[31]), (WriteWeightValue{2, 0, false, 5}));

    // A kill tensor of another shape that still holds enough values does not cover the tuple.
    layer.weights_kill_bit = util::tensor::Array4Bool(1, 2, 1, 1);
    events.clear();
    EXPECT_THROW(Translation::weightsArrayToEvents(0, layer.weights, layer.weights_kill_bit, events), std::out_of_range);
    EXPECT_EQ(events.size(), 1u);

    // The returning form keeps nothing; a bad probe point is refused before its core's writes.
    MirelConfiguration c;
    c.cnn_layers[8].biases_kill_bit = util::tensor::Array1Bool(0);
    EXPECT_THROW(mirelConfigurationToEvent(c), std::out_of_range);
    MirelConfiguration probe;
    probe.debug_config.readout = static_cast<ReadoutProbePoint>(99);
    std::vector<InputEvent> partial;
    EXPECT_THROW(mirelConfigurationToEvent(probe, partial), std::invalid_argument);
    // All nine layers are already in the vector when the exception leaves. The appending form does
    // not roll back, so a caller that catches must drop the partial events itself.
    EXPECT_EQ(partial.size(), 9 * 34u);
}

TEST(MirelTranslation, APopulatedConfigurationIsValidAndFillsEveryMemory)
{
    const auto c = mireltest::populatedConfiguration();
    EXPECT_EQ(mirel::validateConfiguration(c), std::make_tuple(true, std::string()));
    const auto events = mirelConfigurationToEvent(c);
    // The 310 are the registers: 9 * 31 for the layers plus 16 + 3 + 12 for the other cores. The
    // rest are memory writes, so this sum changes with any extent in the populated fixture.
    EXPECT_EQ(events.size(), 310u + 606288u);
}
