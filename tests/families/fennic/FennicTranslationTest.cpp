// A fennic configuration as write events through fennic's instance: the order of cores
// and registers, memory addresses, empty tensors, short kill tensors and the two forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "fennic/ConfigurationTranslation.hpp"

using namespace fennic::configuration;
using namespace fennic::event;

namespace {

// Builds a layer whose six tensors have no elements. Such a layer gives no weight, bias or neuron
// writes, which leaves only its register writes to be counted.
CNNLayerConfig emptyLayer()
{
    CNNLayerConfig layer;
    layer.weights = util::tensor::Array4Int8(std::int8_t{0}, 0, 0, 0, 0);
    layer.weights_kill_bit = util::tensor::Array4Bool(false, 0, 0, 0, 0);
    layer.biases = util::tensor::Array1Int16(0);
    layer.biases_kill_bit = util::tensor::Array1Bool(0);
    layer.neurons_initial_value = util::tensor::Array3Int16(0, 0, 0);
    layer.neurons_value_kill_bit = util::tensor::Array3Bool(0, 0, 0);
    return layer;
}

} // namespace

TEST(FennicTranslation, EmptyTensorsGiveTheRegistersOfEveryCoreInOrder)
{
    FennicConfiguration c;
    for (auto& layer : c.cnn_layers) layer = emptyLayer();
    const auto events = fennicConfigurationToEvent(c);
    // Nine cores with 31 registers each make 279, and 16 + 3 + 12 more from the other blocks bring
    // the total to 310.
    ASSERT_EQ(events.size(), 310u);
    std::vector<std::pair<int, int>> got;
    for (const auto& e : events) {
        // std::get throws if the event is of another kind, so this also shows that no memory write
        // slipped in.
        const auto& w = std::get<WriteRegisterValue>(e);
        got.emplace_back(w.layer, w.index);
    }
    std::vector<std::pair<int, int>> expected;
    for (int layer = 0; layer < 9; ++layer)
        for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 32, 33, 34, 35, 36, 37, 38, 39, 40,
                          41, 42, 43, 44, 45, 46})
            expected.emplace_back(layer, index);
    // After the nine layers come the blocks addressed as layers 12, 13 and 14, with 16, 3 and 12
    // registers.
    for (int index = 0; index < 16; ++index) expected.emplace_back(12, index);
    for (int index = 0; index < 3; ++index) expected.emplace_back(13, index);
    for (int index = 0; index < 12; ++index) expected.emplace_back(14, index);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::get<WriteRegisterValue>(events[6]).data, 0x20);
    // The last block has 12 registers and starts at 310 - 12 = 298, so event 304 is its register
    // 6.
    EXPECT_EQ(std::get<WriteRegisterValue>(events[310 - 12 + 6]).data, 0xA9);

    // The appending form keeps what the vector held.
    std::vector<InputEvent> appended{Spike{}};
    fennicConfigurationToEvent(c, appended);
    EXPECT_EQ(appended.size(), 311u);
    EXPECT_TRUE(std::holds_alternative<Spike>(appended.front()));
}

TEST(FennicTranslation, MemoryAddressesAndOrder)
{
    // Weights (2 out, 3 in, kernel 2): address of (1, 2, 0, 1) is 2 + (1 << 2) + (2 << 3) = 22.
    util::tensor::Array4Int8 weights(std::int8_t{0}, 2, 3, 2, 2);
    // Each weight holds its own flat position, 0 to 23, so an event's weight tells which element
    // it came from.
    for (std::size_t k = 0; k < weights.values.size(); ++k) weights.values[k] = static_cast<std::int8_t>(k);
    util::tensor::Array4Bool kills(false, 2, 3, 2, 2);
    // Only the last element is killed, which shows below that a kill bit travels with its own
    // weight.
    kills.values[weights.values.size() - 1] = true;
    std::vector<InputEvent> events;
    Translation::weightsArrayToEvents(7, weights, kills, events);
    ASSERT_EQ(events.size(), 24u);
    for (std::size_t k = 0; k < events.size(); ++k) {
        const auto& w = std::get<WriteWeightValue>(events[k]);
        EXPECT_EQ(w.weight, static_cast<std::int8_t>(k)) << "flat order";
        EXPECT_EQ(w.layer, 7);
    }
    // The flat position of (1, 2, 0, 1) is 21 while its address is 22. Events follow the flat
    // order of the tensor, not ascending addresses.
    const std::size_t at = ((1 * 3 + 2) * 2 + 0) * 2 + 1;
    EXPECT_EQ(std::get<WriteWeightValue>(events[at]).address, 22u);
    EXPECT_TRUE(std::get<WriteWeightValue>(events.back()).kill);

    // Neuron states (3, 2, 5): (2, 1, 4) goes to 2 + (4 << 2) + (1 << 5) = 50.
    util::tensor::Array3Int16 states(3, 2, 5);
    util::tensor::Array3Bool stateKills(3, 2, 5);
    // The translation functions append, so the vector must be emptied before the next count.
    events.clear();
    Translation::neuronStatesArrayToEvents(1, states, stateKills, events);
    ASSERT_EQ(events.size(), 30u);
    // This is event 29, the last of 30, yet its address is 50. Each index gets whole bits: two for
    // the extent 3, then three for the extent 5, then one for the extent 2. Extents that are not
    // powers of two therefore leave unused addresses.
    EXPECT_EQ(std::get<WriteNeuronValue>(events[(2 * 2 + 1) * 5 + 4]).address, 50u);

    // Bias i to address i with kill bit i; extents of 1 add no address bits; size 0 writes nothing.
    util::tensor::Array1Int16 biases(3);
    biases.values = {-5, 6, 7};
    util::tensor::Array1Bool biasKills(3);
    biasKills.values[1] = true;
    events.clear();
    Translation::biasArrayToEvents(2, biases, biasKills, events);
    ASSERT_EQ(events.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto& b = std::get<WriteBiasValue>(events[i]);
        EXPECT_EQ(b.address, i);
        EXPECT_EQ(b.bias, biases.values[i]);
        EXPECT_EQ(b.kill, i == 1);
    }
    events.clear();
    Translation::weightsArrayToEvents(0, util::tensor::Array4Int8(std::int8_t{9}, 1, 1, 1, 1),
                         util::tensor::Array4Bool(false, 1, 1, 1, 1), events);
    Translation::biasArrayToEvents(0, util::tensor::Array1Int16(0), util::tensor::Array1Bool(0), events);
    // The single weight gives one event, and the bias tensor of size 0 adds none to the same
    // vector.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<WriteWeightValue>(events[0]).address, 0u);
}

TEST(FennicTranslation, ShortKillTensorFailsAtItsFirstMissingElement)
{
    util::tensor::Array1Int16 biases(4);
    util::tensor::Array1Bool kills(2);
    std::vector<InputEvent> events;
    // Four biases meet two kill bits: elements 0 and 1 are appended, then the lookup of kill bit 2
    // throws.
    EXPECT_THROW(Translation::biasArrayToEvents(0, biases, kills, events), std::out_of_range);
    EXPECT_EQ(events.size(), 2u); // what was appended stays

    FennicConfiguration c;
    // Only the weights grow to two elements. The kill tensor keeps its default size and is too
    // short for them, so the exception leaves the translation of the whole configuration.
    c.cnn_layers[3].weights = util::tensor::Array4Int8(std::int8_t{0}, 2, 1, 1, 1);
    EXPECT_THROW(fennicConfigurationToEvent(c), std::out_of_range);
}
