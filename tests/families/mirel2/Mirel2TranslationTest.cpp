// A mirel2 configuration's translation into write events: the order of the events and
// the packing of memory addresses. The register map is every CNN chip's
// (tests/families/cnn/CnnRegistersTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Mirel2Fixtures.hpp"
#include "chip/cnn/ConfigToEvents.hpp"
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Validation.hpp"

using namespace mirel2::event;
using namespace mirel2::configuration;
// The pieces of the translation that every CNN chip shares.
using chip::cnn::biasArrayToEvents;
using chip::cnn::cnnLayerConfigToEvent;
using chip::cnn::neuronStatesArrayToEvents;
using chip::cnn::readoutConfigToEvent;
using chip::cnn::weightsArrayToEvents;

namespace {

std::vector<std::uint32_t> addresses(const InputEventList& events)
{
    std::vector<std::uint32_t> out;
    for (const auto& event : events)
        std::visit(
            [&](const auto& e) {
                if constexpr (requires { e.address; }) out.push_back(e.address);
            },
            event);
    return out;
}

util::tensor::Array4Int8 countingWeights(std::uint64_t d0, std::uint64_t d1, std::uint64_t d2, std::uint64_t d3)
{
    util::tensor::Array4Int8 weights(d0, d1, d2, d3);
    for (std::size_t k = 0; k < weights.values.size(); ++k) weights.values[k] = static_cast<std::int8_t>(k);
    return weights;
}

} // namespace

TEST(Mirel2Translation, ADefaultConfigurationGivesItsRegistersAndOneWriteOfEachMemoryPerLayer)
{
    InputEventList expected;
    const auto registers = [&](std::uint8_t layer, std::uint8_t type, std::vector<std::uint8_t> indices,
                               std::vector<std::uint16_t> values) {
        for (std::size_t k = 0; k < values.size(); ++k)
            expected.push_back(WriteRegisterValue{layer, type, indices.empty() ? std::uint8_t(k) : indices[k], values[k]});
    };
    for (std::uint8_t layer = 0; layer < 9; ++layer) {
        registers(layer, 2, {}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x50, 0x40});
        registers(layer, 3, {}, {0x00, 0x00, 0x00, 0x80, 0x41, 0x04});
        registers(layer, 0, {}, {0x00, 0x00, 0x00, 0x00, std::uint16_t(layer * 16), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x41, 0x40});
        expected.push_back(WriteWeightValue{layer, 0, false, 0});
        expected.push_back(WriteBiasValue{layer, 0, false, 0});
        expected.push_back(WriteNeuronValue{layer, 0, false, 0});
    }
    registers(12, 0, {}, {0x3C, 0xCF, 0xF3, 0x3C, 0xCF, 0xF3, 0x3C, 0xCF, 0xF3, 0x3C, 0xCF, 0xF3, 0x00, 0x00, 0x02, 0x10});
    registers(13, 0, {}, {0x18, 0x58});
    registers(15, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15},
              {0x04, 0x00, 0x00, 0xFE, 0xFE, 0x00, 0xA9, 0x00, 0xA0, 0x1E, 0xFC, 0x9C, 0x1C, 0x1C, 0x20});
    ASSERT_EQ(expected.size(), 321u);
    EXPECT_EQ(mirelConfigurationToEvent(MirelConfiguration{}), expected);

    // One layer alone: its 29 registers, then its three memories.
    InputEventList one;
    cnnLayerConfigToEvent(CnnLayerConfig{}, CnnLayerFactoryConfig{}, CnnLayerDebugConfig{}, 4, one);
    EXPECT_EQ(one, InputEventList(expected.begin() + 4 * 32, expected.begin() + 5 * 32));
}

TEST(Mirel2Translation, WeightAddressesPackInputFeatureOutputFeatureThenKernelPosition)
{
    InputEventList events;
    weightsArrayToEvents(3, countingWeights(2, 3, 2, 2), util::tensor::Array4Bool(2, 3, 2, 2), events);
    ASSERT_EQ(events.size(), 24u);
    const auto packed = addresses(events);
    EXPECT_EQ(std::vector<std::uint32_t>(packed.begin(), packed.begin() + 12),
              (std::vector<std::uint32_t>{0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26}));
    // The third index runs fastest: element (0, 0, 1, 0) is stored at 2 and comes second.
    EXPECT_EQ(std::get<WriteWeightValue>(events[1]), (WriteWeightValue{3, 8, false, 2}));

    events.clear();
    const auto weights = countingWeights(10, 3, 3, 3);
    util::tensor::Array4Bool kills(10, 3, 3, 3);
    const std::size_t stored = 5 * 27 + 2 * 9 + 1 * 3 + 2;
    kills.values[stored] = true;
    weightsArrayToEvents(0, weights, kills, events);
    const auto element = std::find_if(events.begin(), events.end(), [](const InputEvent& e) {
        return std::get<WriteWeightValue>(e).address == 470;
    });
    ASSERT_NE(element, events.end());
    EXPECT_EQ(std::get<WriteWeightValue>(*element), (WriteWeightValue{0, 470, true, weights.values[stored]}));

    // One output feature: no output-feature bits; a 1 x 1 kernel: no position bits.
    events.clear();
    weightsArrayToEvents(0, countingWeights(1, 3, 1, 2), util::tensor::Array4Bool(1, 3, 1, 2), events);
    EXPECT_EQ(addresses(events), (std::vector<std::uint32_t>{0, 4, 1, 5, 2, 6}));
    events.clear();
    weightsArrayToEvents(0, countingWeights(3, 2, 1, 1), util::tensor::Array4Bool(3, 2, 1, 1), events);
    EXPECT_EQ(addresses(events), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(Mirel2Translation, NeuronAddressesPackFeatureXAndYAsSeparateFields)
{
    util::tensor::Array3Int16 states(4, 10, 5);
    for (std::size_t k = 0; k < states.values.size(); ++k) states.values[k] = static_cast<std::int16_t>(-k);
    util::tensor::Array3Bool kills(4, 10, 5);
    kills.values[3 * 50 + 7 * 5 + 2] = true;
    InputEventList events;
    neuronStatesArrayToEvents(6, states, kills, events);
    ASSERT_EQ(events.size(), 200u);
    const auto packed = addresses(events);
    EXPECT_EQ(std::vector<std::uint32_t>(packed.begin(), packed.begin() + 12),
              (std::vector<std::uint32_t>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 64, 68}));
    const auto element = std::find(packed.begin(), packed.end(), 159u);
    ASSERT_NE(element, packed.end());
    EXPECT_EQ(std::get<WriteNeuronValue>(events[element - packed.begin()]),
              (WriteNeuronValue{6, 159, true, static_cast<std::int16_t>(-(3 * 50 + 7 * 5 + 2))}));

    events.clear();
    util::tensor::Array1Int16 biases(std::int16_t{-7}, 3);
    util::tensor::Array1Bool biasKills(3);
    biasKills.values[2] = true;
    biasArrayToEvents(260, biases, biasKills, events); // the layer is cut to 8 bits
    EXPECT_EQ(events, (InputEventList{WriteBiasValue{4, 0, false, -7}, WriteBiasValue{4, 1, false, -7},
                                      WriteBiasValue{4, 2, true, -7}}));
}

TEST(Mirel2Translation, TensorsThatFallShortStopTheTranslationWithoutReadingPastThem)
{
    InputEventList events{RouterEvent{1, 2, 3, 4}};
    auto weights = countingWeights(1, 1, 3, 1);
    weights.values.resize(2);
    EXPECT_THROW(weightsArrayToEvents(0, weights, util::tensor::Array4Bool(1, 1, 3, 1), events), std::out_of_range);
    // What came before the missing element stays; nothing is removed.
    EXPECT_EQ(events, (InputEventList{RouterEvent{1, 2, 3, 4}, WriteWeightValue{0, 0, false, 0},
                                      WriteWeightValue{0, 1, false, 1}}));

    // Kill bits smaller than their values; offsets that send every index to one value.
    events.clear();
    EXPECT_THROW(neuronStatesArrayToEvents(0, util::tensor::Array3Int16(2, 2, 2), util::tensor::Array3Bool(2, 2, 1), events),
                 std::out_of_range);
    util::tensor::Array1Int16 lying(std::int16_t{1}, 1);
    lying.dimensions = {1000000};
    lying.offsets = {0};
    events.clear();
    EXPECT_THROW(biasArrayToEvents(0, lying, util::tensor::Array1Bool(1000000), events), std::out_of_range);
    EXPECT_EQ(events.size(), 1u);

    // A zero extent writes no memory, and the layer's registers still go out.
    events.clear();
    CnnLayerConfig empty;
    empty.weights = util::tensor::Array4Int8(0, 1, 1, 1);
    cnnLayerConfigToEvent(empty, CnnLayerFactoryConfig{}, CnnLayerDebugConfig{}, 0, events);
    EXPECT_EQ(events.size(), 31u);

    MirelConfiguration configuration;
    configuration.cnn_layers[7].neurons_initial_value.values.clear();
    EXPECT_THROW(mirelConfigurationToEvent(configuration), std::out_of_range);
}

TEST(Mirel2Translation, APopulatedConfigurationWritesEveryElementOfEveryTensor)
{
    const MirelConfiguration configuration = fixtures::populatedMirel2Configuration();
    std::size_t elements = 0;
    for (const auto& layer : configuration.cnn_layers)
        elements += layer.weights.values.size() + layer.biases.values.size() + layer.neurons_initial_value.values.size();
    const InputEventList events = mirelConfigurationToEvent(configuration);
    EXPECT_EQ(events.size(), 294 + elements);
    // Each layer's memory addresses stay below its memory sizes.
    for (const auto& event : events) {
        if (const auto* weight = std::get_if<WriteWeightValue>(&event))
            ASSERT_LT(weight->address, mirel2::getMaximumWeightMemory(weight->layer));
        if (const auto* neuron = std::get_if<WriteNeuronValue>(&event))
            ASSERT_LT(neuron->address, mirel2::getMaximumNeuronMemory(neuron->layer));
        if (const auto* bias = std::get_if<WriteBiasValue>(&event)) ASSERT_LT(bias->address, 1024u);
    }
    EXPECT_EQ(std::get<WriteRegisterValue>(events.back()), (WriteRegisterValue{15, 0, 15, 0x20}));
}
