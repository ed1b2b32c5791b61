// The translation every CNN chip shares, run on each family's records and events: the
// packing of memory addresses and what a tensor that falls short does. The order of a
// whole configuration's events and a family's own blocks are tested with the family.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <variant>
#include <vector>

#include "CnnFamilies.hpp"
#include "chip/cnn/ConfigToEvents.hpp"

namespace {

using chip::cnn::biasArrayToEvents;
using chip::cnn::cnnLayerConfigToEvent;
using chip::cnn::neuronStatesArrayToEvents;
using chip::cnn::weightsArrayToEvents;
using util::tensor::Extents;

template <class T>
struct CnnTranslation : ::testing::Test {};
TYPED_TEST_SUITE(CnnTranslation, cnn::Families, cnn::FamilyName);

#define CNN_WRITE_NAMES(P)                                                                             \
    using F = typename P::F;                                                                           \
    using InputEvent = typename P::InputEvent;                                                         \
    using InputEventList = typename P::InputEventList;                                                 \
    using RouterEvent = chip::cnn::event::RouterEvent<F>;                                              \
    using WriteWeightValue = chip::cnn::event::WriteWeightValue<F>;                                    \
    using WriteNeuronValue = chip::cnn::event::WriteNeuronValue<F>;                                    \
    using WriteBiasValue = chip::cnn::event::WriteBiasValue<F>

template <class InputEventList>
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

TYPED_TEST(CnnTranslation, WeightAddressesPackInputFeatureOutputFeatureThenKernelPosition)
{
    CNN_WRITE_NAMES(TypeParam);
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

    // Within one (o, i) the kernel positions run j2 fastest.
    events.clear();
    util::tensor::Array4Int8 square(std::array<Extents, 4>{2, 3, 3, 3});
    for (std::size_t k = 0; k < square.values.size(); ++k) square.values[k] = static_cast<std::int8_t>(k);
    util::tensor::Array4Bool allKilled(std::array<Extents, 4>{2, 3, 3, 3});
    allKilled.values.assign(allKilled.values.size(), true);
    weightsArrayToEvents(7, square, allKilled, events);
    ASSERT_EQ(events.size(), 54u);
    const auto& w = std::get<WriteWeightValue>(events[27 + 18 + 2 * 3 + 1]); // o 1, i 2, j3 2, j2 1
    EXPECT_EQ(w.address, 62u);
    EXPECT_EQ(w.weight, square.at({1, 2, 1, 2}));
    EXPECT_TRUE(w.kill);
    EXPECT_EQ(w.layer, 7);
    EXPECT_EQ(std::get<WriteWeightValue>(events[1]).address, 1u << 3); // j2 1 of o 0, i 0
}

TYPED_TEST(CnnTranslation, NeuronAddressesPackFeatureXAndYAsSeparateFields)
{
    CNN_WRITE_NAMES(TypeParam);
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
    util::tensor::Array3Int16 square(std::array<Extents, 3>{4, 16, 16});
    util::tensor::Array3Bool squareKills(std::array<Extents, 3>{4, 16, 16});
    neuronStatesArrayToEvents(2, square, squareKills, events);
    ASSERT_EQ(events.size(), 1024u);
    EXPECT_EQ(std::get<WriteNeuronValue>(events[3 * 256 + 2 * 16 + 5]).address, 151u); // f 3, y 2, x 5

    events.clear();
    util::tensor::Array1Int16 biases(std::int16_t{-7}, 3);
    util::tensor::Array1Bool biasKills(3);
    biasKills.values[2] = true;
    biasArrayToEvents(260, biases, biasKills, events); // the layer is cut to 8 bits
    EXPECT_EQ(events, (InputEventList{WriteBiasValue{4, 0, false, -7}, WriteBiasValue{4, 1, false, -7},
                                      WriteBiasValue{4, 2, true, -7}}));
}

TYPED_TEST(CnnTranslation, TensorsThatFallShortStopTheTranslationWithoutReadingPastThem)
{
    CNN_WRITE_NAMES(TypeParam);
    CNN_CONFIGURATION_NAMES(TypeParam);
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

    // A whole configuration with a tensor short of its values, or weight kill bits short
    // of their weights, gives nothing.
    MirelConfiguration configuration;
    configuration.cnn_layers[7].neurons_initial_value.values.clear();
    EXPECT_THROW(TypeParam::translate(configuration), std::out_of_range);
    MirelConfiguration killBitsShort;
    killBitsShort.cnn_layers[4].weights = util::tensor::Array4Int8(std::array<Extents, 4>{2, 3, 3, 3});
    EXPECT_THROW(TypeParam::translate(killBitsShort), std::out_of_range);
}
