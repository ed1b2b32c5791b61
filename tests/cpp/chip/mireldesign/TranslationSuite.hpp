/*
 * Checks the exact list of write events that a design configuration turns into, for whichever tag
 * type a family supplies. Each test builds a configuration or bare tensors, passes them to the
 * static functions of Translation, and compares the resulting events by position, kind, address
 * and value. The helpers in translationsuite read registers or addresses back out of the event
 * list and build layers without memory contents. Positions are fixed numbers that follow from 31
 * register writes per layer, then that layer's weights, biases and neurons, so a change in the
 * order or count of writes shifts many expectations at once.
 */
#pragma once
// A configuration of the design as write events (chip/mireldesign/Translation.hpp), for
// any family's tag: the order of cores and registers, golden words, memory addresses,
// zero extents and empty tensors, layer indices past 255, short kill tensors and the two
// forms. A family instantiates it with one line:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, DesignTranslation, mine::Tag);
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "chip/mireldesign/SuiteSupport.hpp"

namespace designtest {

namespace translationsuite {
// Reads the half-open span [from, to) and returns the register indexes in event order, checking on
// the way that each write goes to the given core. A span past the end throws through at(), and an
// event that is not a register write throws through std::get, so either one fails the calling test
// instead of giving a shorter list.
template <class Tag>
std::vector<std::uint8_t> registerIndexes(const std::vector<InputEvent<Tag>>& events, std::size_t from,
                                          std::size_t to, std::uint8_t core)
{
    std::vector<std::uint8_t> indexes;
    for (std::size_t k = from; k < to; ++k) {
        const auto& write = std::get<WriteRegisterValue<Tag>>(events.at(k));
        EXPECT_EQ(write.layer, core) << k;
        indexes.push_back(write.index);
    }
    return indexes;
}

// Both ends are included: range(0, 2) gives 0, 1, 2.
inline std::vector<std::uint8_t> range(std::uint8_t first, std::uint8_t last)
{
    std::vector<std::uint8_t> values;
    // The counter is wider than the values, so a last of 255 still ends the loop; an 8-bit counter
    // would wrap to 0.
    for (unsigned v = first; v <= last; ++v) values.push_back(static_cast<std::uint8_t>(v));
    return values;
}

// Register indexes of one layer in write order, 10 + 6 + 15 = 31 in all. The jumps from 9 to 16
// and from 21 to 32 mean that position and register number differ: register 36 sits at position 16
// + 4 = 20, register 43 at position 27.
inline const std::vector<std::uint8_t> layerRegisters = [] {
    auto all = range(0, 9);
    for (auto v : range(16, 21)) all.push_back(v);
    for (auto v : range(32, 46)) all.push_back(v);
    return all;
}();

// Collects the addresses of the events of kind E and skips all other kinds, so the result can be
// shorter than the event list. E has to be named by the caller; Tag is deduced.
template <class E, class Tag>
std::vector<std::uint32_t> addresses(const std::vector<InputEvent<Tag>>& events)
{
    std::vector<std::uint32_t> out;
    for (const auto& e : events)
        if (const auto* write = std::get_if<E>(&e)) out.push_back(write->address);
    return out;
}

// A layer whose six tensors hold no elements, so translating it yields register writes alone. Its
// dimensions keep their defaults, which means the tensors no longer match them; it is meant for
// translation, not for validation.
template <class Tag>
CNNLayerConfig<Tag> emptyLayer()
{
    CNNLayerConfig<Tag> layer;
    // The leading typed value is the fill; the four numbers after it are the extents.
    layer.weights = util::tensor::Array4Int8(std::int8_t{0}, 0, 0, 0, 0);
    layer.weights_kill_bit = util::tensor::Array4Bool(false, 0, 0, 0, 0);
    layer.biases = util::tensor::Array1Int16(0);
    layer.biases_kill_bit = util::tensor::Array1Bool(0);
    layer.neurons_initial_value = util::tensor::Array3Int16(0, 0, 0);
    layer.neurons_value_kill_bit = util::tensor::Array3Bool(0, 0, 0);
    return layer;
}
} // namespace translationsuite

// Carries no state: each test builds its own configuration and event vectors.
template <class Tag>
class DesignTranslation : public ::testing::Test {};
TYPED_TEST_SUITE_P(DesignTranslation);

TYPED_TEST_P(DesignTranslation, DefaultConfigurationInCountAndOrder)
{
    using namespace translationsuite;
    const Configuration<TypeParam> c;
    const auto events = Translation<TypeParam>::configurationToEvents(c);
    // 9 layers of 34 events make 306, and the three other cores add 16 + 3 + 12 = 31. An ASSERT is
    // needed because the lines below index into the vector by fixed positions.
    ASSERT_EQ(events.size(), 337u);
    for (std::uint8_t layer = 0; layer < 9; ++layer) {
        // A default layer takes 31 registers plus one weight, one bias and one neuron, so layer 2
        // starts at event 68 and its weight is event 99.
        const std::size_t base = 34u * layer;
        EXPECT_EQ(registerIndexes(events, base, base + 31, layer), layerRegisters) << +layer;
        // The fields are layer, address, kill bit and value; each default tensor holds a single
        // zero element at address 0.
        EXPECT_EQ(std::get<WriteWeightValue<TypeParam>>(events[base + 31]), (WriteWeightValue<TypeParam>{layer, 0, false, 0}));
        EXPECT_EQ(std::get<WriteBiasValue<TypeParam>>(events[base + 32]), (WriteBiasValue<TypeParam>{layer, 0, false, 0}));
        EXPECT_EQ(std::get<WriteNeuronValue<TypeParam>>(events[base + 33]), (WriteNeuronValue<TypeParam>{layer, 0, false, 0}));
    }
    // Cores 12, 13 and 14 follow the layers directly, and their spans join without a gap: 306 to
    // 322, 322 to 325, 325 to 337.
    EXPECT_EQ(registerIndexes(events, 306, 322, 12), range(0, 15));
    EXPECT_EQ(registerIndexes(events, 322, 325, 13), range(0, 2));
    EXPECT_EQ(registerIndexes(events, 325, 337, 14), range(0, 11));

    // The words are the generators': a few golden ones of the default configuration.
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[0]).data, 0x00);   // layer 0, register 0
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[6]).data, 0x20);   // kernel clock pulse 16
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[7]).data, 0x50);   // kernel setup 16, macro read 1
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[27]).data, 0x41);  // register 43: return to zero, setup 16
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[34 + 20]).data, 0x10); // layer 1, register 36: index 1
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[306]).data, 0x3c);
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[320]).data, 0x02);
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[322]).data, 0x03);
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[325]).data, 0x04);
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[331]).data, 0xa9);
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[332]).data, 0x40);
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[334]).data, 0x10);

    // The appending form adds after what the vector holds; twice gives the list twice.
    std::vector<InputEvent<TypeParam>> twice{RouterEvent<TypeParam>{}};
    Translation<TypeParam>::configurationToEvents(c, twice);
    Translation<TypeParam>::configurationToEvents(c, twice);
    ASSERT_EQ(twice.size(), 1 + 2 * 337u);
    EXPECT_TRUE(std::equal(events.begin(), events.end(), twice.begin() + 1));
    EXPECT_TRUE(std::equal(events.begin(), events.end(), twice.begin() + 338));
}

TYPED_TEST_P(DesignTranslation, WeightAddresses)
{
    using namespace translationsuite;
    // Extents and element index run in the order output feature, input feature, then the two
    // kernel axes.
    struct Case {
        std::array<std::uint64_t, 4> dims;
        std::array<std::uint64_t, 4> element;
        std::uint32_t address;
    };
    // The input feature takes the lowest bits, the output feature the bits above it, and the
    // kernel position, third index plus last index times the kernel side, lies on top. In the
    // first case input 2 needs two bits, output 1 adds 1 << 2, and position 2 + 1 * 3 = 5 is
    // shifted by 3: 40 + 4 + 2 = 46. An extent of 1 takes no bits.
    const Case cases[] = {
        {{2, 3, 3, 3}, {1, 2, 2, 1}, 46},          // ((2 + 1 * 3) << 3) | (1 << 2) | 2
        {{1, 4, 2, 2}, {0, 3, 1, 1}, (3u << 2) | 3}, // one output feature: no output bits
        {{5, 1, 1, 1}, {4, 0, 0, 0}, 4},           // one input feature: output from bit 0
    };
    for (const Case& k : cases) {
        util::tensor::Array4Int8 weights(k.dims);
        util::tensor::Array4Bool kills(k.dims);
        // Flat index of the element, taken from the tensor's own offsets. Events come out in flat
        // order, so the same number picks the matching event below.
        const auto position = k.element[0] * weights.offsets[0] + k.element[1] * weights.offsets[1] +
                              k.element[2] * weights.offsets[2] + k.element[3];
        // A value and kill bit that differ from the rest of the tensor show that the event at this
        // position carries this element's data and not a neighbour's.
        weights.values[position] = -9;
        kills.values[position] = true;
        std::vector<InputEvent<TypeParam>> events;
        Translation<TypeParam>::weightsArrayToEvents(3, weights, kills, events);
        ASSERT_EQ(events.size(), weights.values.size());
        const auto& write = std::get<WriteWeightValue<TypeParam>>(events[position]);
        EXPECT_EQ(write, (WriteWeightValue<TypeParam>{3, k.address, true, -9})) << k.address;
    }

    util::tensor::Array4Int8 square(1, 1, 2, 2);
    std::vector<InputEvent<TypeParam>> events;
    Translation<TypeParam>::weightsArrayToEvents(0, square, util::tensor::Array4Bool(1, 1, 2, 2), events);
    // With one input and one output only the kernel bits remain. The last index moves fastest in
    // the tensor but counts by the kernel side in the address, so flat elements 0, 1, 2, 3 go to
    // 0, 2, 1, 3.
    EXPECT_EQ(addresses<WriteWeightValue<TypeParam>>(events), (std::vector<std::uint32_t>{0, 2, 1, 3}));
}

TYPED_TEST_P(DesignTranslation, NeuronAndBiasAddresses)
{
    using namespace translationsuite;
    util::tensor::Array3Int16 neurons(4, 2, 3);
    std::vector<InputEvent<TypeParam>> events;
    Translation<TypeParam>::neuronStatesArrayToEvents(1, neurons, util::tensor::Array3Bool(4, 2, 3), events);
    ASSERT_EQ(events.size(), 24u);
    // (3, 1, 2) is element 3 * 6 + 1 * 3 + 2: x << 4 | y << 2 | f = 27.
    EXPECT_EQ(std::get<WriteNeuronValue<TypeParam>>(events[23]).address, 27u);
    // Element (0, 0, 1): four features use two bits, so the first step along the last axis lands
    // on address 4.
    EXPECT_EQ(std::get<WriteNeuronValue<TypeParam>>(events[1]).address, 1u << 2);

    util::tensor::Array1Int16 biases(5);
    biases.values = {1, 2, 3, 4, 5};
    events.clear();
    Translation<TypeParam>::biasArrayToEvents(0, biases, util::tensor::Array1Bool(5), events);
    EXPECT_EQ(addresses<WriteBiasValue<TypeParam>>(events), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(std::get<WriteBiasValue<TypeParam>>(events[4]).bias, 5);
}

TYPED_TEST_P(DesignTranslation, ZeroExtentsAndLayerIndicesPast255)
{
    using namespace translationsuite;
    CNNLayerConfig<TypeParam> layer;
    // An extent of 0 leaves no weights to write, although the other extents are not 0. The
    // remaining events are 31 registers, one bias and one neuron, with the bias moving up to
    // position 31.
    layer.weights = util::tensor::Array4Int8(2, 0, 1, 1);
    std::vector<InputEvent<TypeParam>> events;
    Translation<TypeParam>::cnnLayerConfigToEvent(layer, {}, {}, 0, events);
    ASSERT_EQ(events.size(), 33u);
    EXPECT_TRUE(std::holds_alternative<WriteBiasValue<TypeParam>>(events[31]));
    EXPECT_TRUE(std::holds_alternative<WriteNeuronValue<TypeParam>>(events[32]));

    // The kill tensors keep their default element. A kill tensor longer than its values does no
    // harm here, since the values decide how many writes are made.
    layer.biases = util::tensor::Array1Int16(0);
    layer.neurons_initial_value = util::tensor::Array3Int16(0, 3, 3);
    events.clear();
    Translation<TypeParam>::cnnLayerConfigToEvent(layer, {}, {}, 0, events);
    EXPECT_EQ(events.size(), 31u);

    events.clear();
    // The layer index is cut to 8 bits in the events: 260 - 256 = 4.
    Translation<TypeParam>::cnnLayerConfigToEvent(CNNLayerConfig<TypeParam>{}, {}, {}, 260, events);
    ASSERT_EQ(events.size(), 34u);
    // The requires test lets the visitor compile for event kinds that have no layer field; those
    // are passed over.
    for (const auto& e : events) std::visit([](const auto& write) {
            if constexpr (requires { write.layer; }) EXPECT_EQ(write.layer, 4);
        }, e);
    // The upper four bits of register 36 hold the low bits of the index, which is 4 for 260 as
    // well.
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[20]).data >> 4, 4); // register 36
}

TYPED_TEST_P(DesignTranslation, AShortKillTensorFailsAfterTheWritesBeforeIt)
{
    using namespace translationsuite;
    CNNLayerConfig<TypeParam> layer;
    // Two weights against the default kill tensor, which covers just the first one.
    layer.weights = util::tensor::Array4Int8(std::int8_t{5}, 2, 1, 1, 1);
    std::vector<InputEvent<TypeParam>> events;
    EXPECT_THROW(Translation<TypeParam>::cnnLayerConfigToEvent(layer, {}, {}, 2, events), std::out_of_range);
    ASSERT_EQ(events.size(), 32u); // 31 registers and the first weight
    EXPECT_EQ(std::get<WriteWeightValue<TypeParam>>(events[31]), (WriteWeightValue<TypeParam>{2, 0, false, 5}));

    // A kill tensor of another shape that still holds enough values does not cover the tuple.
    layer.weights_kill_bit = util::tensor::Array4Bool(1, 2, 1, 1);
    events.clear();
    EXPECT_THROW(Translation<TypeParam>::weightsArrayToEvents(0, layer.weights, layer.weights_kill_bit, events), std::out_of_range);
    EXPECT_EQ(events.size(), 1u);

    // The returning form keeps nothing; a bad probe point is refused before its core's writes.
    Configuration<TypeParam> c;
    // The failure comes in the last layer, after many writes, and still reaches the caller as an
    // exception with no list returned.
    c.cnn_layers[8].biases_kill_bit = util::tensor::Array1Bool(0);
    EXPECT_THROW(Translation<TypeParam>::configurationToEvents(c), std::out_of_range);
    Configuration<TypeParam> probe;
    probe.debug_config.readout = static_cast<typename ProbePoints<TypeParam>::ReadoutProbePoint>(99);
    std::vector<InputEvent<TypeParam>> partial;
    EXPECT_THROW(Translation<TypeParam>::configurationToEvents(probe, partial), std::invalid_argument);
    // All nine layers are already in the vector when the probe value 99 is refused, and nothing of
    // core 12 has been added. A caller of the appending form must expect such a partial list after
    // an exception.
    EXPECT_EQ(partial.size(), 9 * 34u);
}

TYPED_TEST_P(DesignTranslation, APopulatedConfigurationIsValidAndFillsEveryMemory)
{
    using namespace translationsuite;
    const auto c = populatedConfiguration<TypeParam>();
    EXPECT_EQ(chip::mireldesign::validateConfiguration(c), std::make_tuple(true, std::string()));
    const auto events = Translation<TypeParam>::configurationToEvents(c);
    // 310 is the register count of all cores, 9 * 31 + 16 + 3 + 12; the rest is one write for each
    // memory element.
    EXPECT_EQ(events.size(), 310u + 606288u);
}

TYPED_TEST_P(DesignTranslation, EmptyTensorsGiveTheRegistersOfEveryCoreInOrder)
{
    using namespace translationsuite;
    Configuration<TypeParam> c;
    for (auto& layer : c.cnn_layers) layer = emptyLayer<TypeParam>();
    const auto events = Translation<TypeParam>::configurationToEvents(c);
    ASSERT_EQ(events.size(), 310u);
    // Pairs of int keep failure output readable, as 8-bit values could print as characters.
    std::vector<std::pair<int, int>> got;
    for (const auto& e : events) {
        // Throws on any memory write, so this loop also proves that the empty tensors gave none.
        const auto& w = std::get<WriteRegisterValue<TypeParam>>(e);
        got.emplace_back(w.layer, w.index);
    }
    // Spelled out here rather than built from layerRegisters, so an error in that helper cannot
    // hide in both lists.
    std::vector<std::pair<int, int>> expected;
    for (int layer = 0; layer < 9; ++layer)
        for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 32, 33, 34, 35, 36, 37, 38, 39, 40,
                          41, 42, 43, 44, 45, 46})
            expected.emplace_back(layer, index);
    for (int index = 0; index < 16; ++index) expected.emplace_back(12, index);
    for (int index = 0; index < 3; ++index) expected.emplace_back(13, index);
    for (int index = 0; index < 12; ++index) expected.emplace_back(14, index);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[6]).data, 0x20);
    // Register 6 of core 14, the last 12 events; the same word stands at event 325 + 6 = 331 when
    // each layer has its three memory writes.
    EXPECT_EQ(std::get<WriteRegisterValue<TypeParam>>(events[310 - 12 + 6]).data, 0xA9);

    // The appending form keeps what the vector held.
    std::vector<InputEvent<TypeParam>> appended{Spike<TypeParam>{}};
    Translation<TypeParam>::configurationToEvents(c, appended);
    EXPECT_EQ(appended.size(), 311u);
    EXPECT_TRUE(std::holds_alternative<Spike<TypeParam>>(appended.front()));
}

TYPED_TEST_P(DesignTranslation, MemoryAddressesAndOrder)
{
    using namespace translationsuite;
    // Weights (2 out, 3 in, kernel 2): address of (1, 2, 0, 1) is 2 + (1 << 2) + (2 << 3) = 22.
    util::tensor::Array4Int8 weights(std::int8_t{0}, 2, 3, 2, 2);
    // Each weight equals its flat index, so the loop below can tell the order of the events from
    // their values.
    for (std::size_t k = 0; k < weights.values.size(); ++k) weights.values[k] = static_cast<std::int8_t>(k);
    util::tensor::Array4Bool kills(false, 2, 3, 2, 2);
    kills.values[weights.values.size() - 1] = true;
    std::vector<InputEvent<TypeParam>> events;
    Translation<TypeParam>::weightsArrayToEvents(7, weights, kills, events);
    ASSERT_EQ(events.size(), 24u);
    for (std::size_t k = 0; k < events.size(); ++k) {
        const auto& w = std::get<WriteWeightValue<TypeParam>>(events[k]);
        EXPECT_EQ(w.weight, static_cast<std::int8_t>(k)) << "flat order";
        EXPECT_EQ(w.layer, 7);
    }
    // Row-major index of (1, 2, 0, 1): 5 * 2 * 2 + 1 = 21, while its address is 22, so position
    // and address cannot be confused.
    const std::size_t at = ((1 * 3 + 2) * 2 + 0) * 2 + 1;
    EXPECT_EQ(std::get<WriteWeightValue<TypeParam>>(events[at]).address, 22u);
    EXPECT_TRUE(std::get<WriteWeightValue<TypeParam>>(events.back()).kill);

    // Neuron states (3, 2, 5): (2, 1, 4) goes to 2 + (4 << 2) + (1 << 5) = 50.
    util::tensor::Array3Int16 states(3, 2, 5);
    util::tensor::Array3Bool stateKills(3, 2, 5);
    events.clear();
    Translation<TypeParam>::neuronStatesArrayToEvents(1, states, stateKills, events);
    ASSERT_EQ(events.size(), 30u);
    // The feature takes the low bits, then the last axis, then the middle one. Five values on the
    // last axis need three bits, which puts the middle axis at bit 5.
    EXPECT_EQ(std::get<WriteNeuronValue<TypeParam>>(events[(2 * 2 + 1) * 5 + 4]).address, 50u);

    // Bias i to address i with kill bit i; extents of 1 add no address bits; size 0 writes nothing.
    util::tensor::Array1Int16 biases(3);
    biases.values = {-5, 6, 7};
    util::tensor::Array1Bool biasKills(3);
    biasKills.values[1] = true;
    events.clear();
    Translation<TypeParam>::biasArrayToEvents(2, biases, biasKills, events);
    ASSERT_EQ(events.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto& b = std::get<WriteBiasValue<TypeParam>>(events[i]);
        EXPECT_EQ(b.address, i);
        EXPECT_EQ(b.bias, biases.values[i]);
        EXPECT_EQ(b.kill, i == 1);
    }
    events.clear();
    // Both calls append to the same vector, so one event in total means that the empty bias array
    // added none.
    Translation<TypeParam>::weightsArrayToEvents(0, util::tensor::Array4Int8(std::int8_t{9}, 1, 1, 1, 1),
                         util::tensor::Array4Bool(false, 1, 1, 1, 1), events);
    Translation<TypeParam>::biasArrayToEvents(0, util::tensor::Array1Int16(0), util::tensor::Array1Bool(0), events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<WriteWeightValue<TypeParam>>(events[0]).address, 0u);
}

TYPED_TEST_P(DesignTranslation, ShortKillTensorFailsAtItsFirstMissingElement)
{
    using namespace translationsuite;
    util::tensor::Array1Int16 biases(4);
    util::tensor::Array1Bool kills(2);
    std::vector<InputEvent<TypeParam>> events;
    EXPECT_THROW(Translation<TypeParam>::biasArrayToEvents(0, biases, kills, events), std::out_of_range);
    // Biases 0 and 1 have a kill bit; the throw comes at index 2.
    EXPECT_EQ(events.size(), 2u); // what was appended stays

    Configuration<TypeParam> c;
    // Two weights in layer 3 meet the one-element default kill tensor, so the same failure passes
    // out through the whole-configuration call.
    c.cnn_layers[3].weights = util::tensor::Array4Int8(std::int8_t{0}, 2, 1, 1, 1);
    EXPECT_THROW(Translation<TypeParam>::configurationToEvents(c), std::out_of_range);
}

// GoogleTest requires each TYPED_TEST_P of the suite to be named here; a new test has to be added
// to this list as well.
REGISTER_TYPED_TEST_SUITE_P(DesignTranslation, DefaultConfigurationInCountAndOrder, WeightAddresses,
                            NeuronAndBiasAddresses, ZeroExtentsAndLayerIndicesPast255,
                            AShortKillTensorFailsAfterTheWritesBeforeIt,
                            APopulatedConfigurationIsValidAndFillsEveryMemory,
                            EmptyTensorsGiveTheRegistersOfEveryCoreInOrder, MemoryAddressesAndOrder,
                            ShortKillTensorFailsAtItsFirstMissingElement);

} // namespace designtest
