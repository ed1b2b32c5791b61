// A mirel2 configuration's translation into write events: the order of the events. The
// register map and the packing of memory addresses are every CNN chip's
// (tests/families/cnn/CnnRegistersTest.cpp, CnnTranslationTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Mirel2Configurations.hpp"
#include "chip/cnn/ConfigToEvents.hpp"
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Validation.hpp"

using namespace mirel2::event;
using namespace mirel2::configuration;
// The pieces of the translation that every CNN chip shares.
using chip::cnn::cnnLayerConfigToEvent;

TEST(Mirel2Translation, ADefaultConfigurationGivesItsRegistersAndOneWriteOfEachMemoryPerLayer)
{
    InputEventList expected;
    // Appends one register write per value. With an empty index list the position of the value is
    // the index; a list is given where the indices have a gap, as in block 15, which has no index
    // 10.
    const auto registers = [&](std::uint8_t layer, std::uint8_t type, std::vector<std::uint8_t> indices,
                               std::vector<std::uint16_t> values) {
        for (std::size_t k = 0; k < values.size(); ++k)
            expected.push_back(WriteRegisterValue{layer, type, indices.empty() ? std::uint8_t(k) : indices[k], values[k]});
    };
    for (std::uint8_t layer = 0; layer < 9; ++layer) {
        registers(layer, 2, {}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x50, 0x40});
        registers(layer, 3, {}, {0x00, 0x00, 0x00, 0x80, 0x41, 0x04});
        // The fifth value depends on the layer: 0 for layer 0, 16 for layer 1, up to 128 for layer
        // 8.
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
    // Each layer gives 9 + 6 + 14 = 29 registers and 3 memory writes, so nine layers give 288
    // events; blocks 12, 13 and 15 add 16 + 2 + 15 = 33. The size is fatal because the slice taken
    // below relies on it.
    ASSERT_EQ(expected.size(), 321u);
    EXPECT_EQ(mirelConfigurationToEvent(MirelConfiguration{}), expected);

    // One layer alone: its 29 registers, then its three memories.
    InputEventList one;
    cnnLayerConfigToEvent(CnnLayerConfig{}, CnnLayerFactoryConfig{}, CnnLayerDebugConfig{}, 4, one);
    // Layer 4 occupies the events from 4 * 32 = 128 up to, but not including, 160.
    EXPECT_EQ(one, InputEventList(expected.begin() + 4 * 32, expected.begin() + 5 * 32));
}

TEST(Mirel2Translation, APopulatedConfigurationWritesEveryElementOfEveryTensor)
{
    const MirelConfiguration configuration = fixtures::populatedMirel2Configuration();
    std::size_t elements = 0;
    for (const auto& layer : configuration.cnn_layers)
        elements += layer.weights.values.size() + layer.biases.values.size() + layer.neurons_initial_value.values.size();
    const InputEventList events = mirelConfigurationToEvent(configuration);
    // 294 is the register count alone: 9 * 29 in the layers plus the 33 after them. The single
    // memory writes of a default layer give way to one write per tensor element.
    EXPECT_EQ(events.size(), 294 + elements);
    // Each layer's memory addresses stay below its memory sizes.
    for (const auto& event : events) {
        // The assertions in this loop are fatal, so the first address out of range ends the test
        // instead of reporting thousands of events.
        if (const auto* weight = std::get_if<WriteWeightValue>(&event))
            ASSERT_LT(weight->address, mirel2::getMaximumWeightMemory(weight->layer));
        if (const auto* neuron = std::get_if<WriteNeuronValue>(&event))
            ASSERT_LT(neuron->address, mirel2::getMaximumNeuronMemory(neuron->layer));
        // Biases have one limit of 1024 for every layer, while weights and neurons take theirs
        // from a table by layer.
        if (const auto* bias = std::get_if<WriteBiasValue>(&event)) ASSERT_LT(bias->address, 1024u);
    }
    // The registers after the layers still close the list, and std::get throws if the last event
    // is of another kind.
    EXPECT_EQ(std::get<WriteRegisterValue>(events.back()), (WriteRegisterValue{15, 0, 15, 0x20}));
}
