// Translation of mirel2b configurations into write events, and the collection of the
// requests whose replies the chip sends back without their address. The packing of
// memory addresses is every CNN chip's (tests/families/cnn/CnnTranslationTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "Mirel2bConfigurations.hpp"
#include "chip/cnn/ConfigToEvents.hpp"
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/EventCodec.hpp"
#include "mirel2b/Validation.hpp"

using namespace mirel2b::event;
using mirel2b::configuration::MirelConfiguration;
// The pieces of the translation that every CNN chip shares.
using util::tensor::Extents;

namespace {

// The filter records have no equality; none of them occurs here.
bool same(const InputEvent& a, const InputEvent& b)
{
    // Different alternatives are never the same; the check also guards the std::get below, which
    // throws when b holds another type.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // The untaken branch is discarded at compile time, so records without operator== still
            // compile here; two of them count as different even when their members agree.
            if constexpr (std::equality_comparable<T>) return x == std::get<T>(b);
            else return false;
        },
        a);
}

template <class A, class B>
bool same(const A& a, const B& b)
{
    // With both ends given, std::equal also finds lists of unequal length different. The inner
    // call picks the overload for single events, a non-template that wins over this one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const InputEvent& x, const InputEvent& y) { return same(x, y); });
}

WriteRegisterValue reg(const InputEvent& event) { return std::get<WriteRegisterValue>(event); }

// Layers in order of appearance, with neighbouring repeats folded: 0, 0, 1, 0 becomes 0, 1, 0, so
// a block split in two shows up. Events other than register writes are passed over.
std::vector<std::uint8_t> layersOf(const InputEventList& events)
{
    std::vector<std::uint8_t> layers;
    for (const InputEvent& e : events)
        if (const auto* w = std::get_if<WriteRegisterValue>(&e))
            if (layers.empty() || layers.back() != w->layer) layers.push_back(w->layer);
    return layers;
}

} // namespace

TEST(Mirel2bTranslation, EmptyArraysLeaveTheRegistersInBlockOrder)
{
    MirelConfiguration c;
    // Each weight, bias and initial neuron value makes a write event, so zero extents leave only
    // registers.
    for (auto& layer : c.cnn_layers) {
        layer.weights = util::tensor::Array4Int8(std::array<Extents, 4>{0, 0, 0, 0});
        layer.weights_kill_bit = util::tensor::Array4Bool(std::array<Extents, 4>{0, 0, 0, 0});
        layer.biases = util::tensor::Array1Int16(std::array<Extents, 1>{0});
        layer.biases_kill_bit = util::tensor::Array1Bool(std::array<Extents, 1>{0});
        layer.neurons_initial_value = util::tensor::Array3Int16(std::array<Extents, 3>{0, 0, 0});
        layer.neurons_value_kill_bit = util::tensor::Array3Bool(std::array<Extents, 3>{0, 0, 0});
    }
    const InputEventList events = mirelConfigurationToEvent(c);
    // Fatal, as the fixed positions below need all 301 events.
    ASSERT_EQ(events.size(), 301u);
    for (const InputEvent& e : events) ASSERT_TRUE(std::holds_alternative<WriteRegisterValue>(e));
    EXPECT_EQ(reg(events[0]), (WriteRegisterValue{0, 2, 0, 0}));
    // Event 29 opens layer 1, so layer 0 takes 29 registers.
    EXPECT_EQ(reg(events[29]).layer, 1);
    EXPECT_EQ(reg(events[29]).type, 2);
    EXPECT_EQ(reg(events[29]).index, 0);
    // Layer 10, the DVS filter, comes last, after 15: the order is that of the blocks, not of the
    // layer numbers.
    EXPECT_EQ(layersOf(events), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 15, 10}));
    EXPECT_EQ(reg(events[300]), (WriteRegisterValue{10, 0, 5, 10}));
    // Six filter registers end the list and sixteen DVS registers precede them, so the DVS block
    // starts at 279 and its register 10 is event 289.
    EXPECT_EQ(reg(events[301 - 6 - 16 + 10]), (WriteRegisterValue{15, 0, 10, 0})); // SnsConf2 is written
    EXPECT_TRUE(same(mirelConfigurationToEvent(c), events));
}

TEST(Mirel2bTranslation, TheUnlistedDvsFilterPartsAreWritten)
{
    const InputEventList plain = mirelConfigurationToEvent(MirelConfiguration{});
    MirelConfiguration c;
    c.factory_config.dvs_filter.filter_clk_enable = true;
    c.debug_config.dvs_filter.monitor_tag = 3;
    const InputEventList changed = mirelConfigurationToEvent(c);
    ASSERT_EQ(changed.size(), plain.size());
    // Counted from the end, because the memory writes before it vary in number with the arrays:
    // the filter block is the last six events, so its register 1 is the fifth from last.
    const std::size_t filter1 = plain.size() - 5;
    EXPECT_EQ(reg(plain[filter1]), (WriteRegisterValue{10, 0, 1, 0x50}));
    EXPECT_EQ(reg(changed[filter1]), (WriteRegisterValue{10, 0, 1, 0xD0}));
    EXPECT_EQ(reg(changed.back()), (WriteRegisterValue{10, 0, 5, 3}));
    EXPECT_TRUE(same(InputEventList(changed.begin(), changed.begin() + filter1),
                     InputEventList(plain.begin(), plain.begin() + filter1)));
}

// The encoder checks every field against its place in the word; valid configurations
// never reach those limits.
TEST(Mirel2bTranslation, PopulatedAndLargestConfigurationsPassTheEncodersChecks)
{
    for (const MirelConfiguration& c : {fixtures::populatedMirel2bConfiguration(), fixtures::largestMirel2bConfiguration()}) {
        const auto [valid, report] = mirel2b::validateConfiguration(c);
        EXPECT_TRUE(valid) << report;
        const InputEventList events = mirelConfigurationToEvent(c);
        // Expected memory events: one per weight, bias and initial neuron value. Kill bits add no
        // events of their own, so the total is 301 registers plus this sum.
        std::size_t memory = 0;
        for (const auto& layer : c.cnn_layers)
            memory += layer.weights.values.size() + layer.biases.values.size() + layer.neurons_initial_value.values.size();
        EXPECT_EQ(events.size(), 301 + memory);
        EXPECT_NO_THROW(encodeInputInterfaceEvents(events));
    }
    EXPECT_GT(mirelConfigurationToEvent(fixtures::largestMirel2bConfiguration()).size(), 600000u);
}

TEST(Mirel2bRequests, CollectedInTheOrderTheChipAnswers)
{
    const InputEvent readRegister = ReadRegisterValue{0, 2, 3};
    // Register 14 of layer 12 switches collecting. 64 and 128 turn it on while 0, 63 and 256 turn
    // it off, so bits 6 and 7 decide and not the size of the number.
    const InputEvent on = WriteRegisterValue{12, 0, 14, 64};
    const InputEvent off = WriteRegisterValue{12, 0, 14, 0};
    const InputEvent readMemory = ReadMemoryValue{0, 0, 1, 0, 5};
    struct Case {
        const char* what;
        bool collecting;
        InputEventList batch;
        bool after;
        // The requests expected back, in order. A register write made while collecting is listed
        // twice; the write that starts collecting and the one that ends it are listed once.
        std::vector<InputEvent> pending;
    };
    const std::vector<Case> cases{
        {"a read while not collecting", false, {readRegister}, false, {}},
        {"a read while collecting", true, {readRegister}, true, {readRegister}},
        {"on, reads, a memory write, off", false,
         {on, readRegister, WriteMemoryValue{0, 0, 1, 0, 5, 7}, readMemory, off}, false,
         {on, readRegister, readMemory, off}},
        {"a register write while collecting", true, {WriteRegisterValue{0, 2, 1, 5}}, true,
         {WriteRegisterValue{0, 2, 1, 5}, WriteRegisterValue{0, 2, 1, 5}}},
        {"on while collecting", true, {on}, true, {on, on}},
        {"data 128 on, 63 off", false, {WriteRegisterValue{12, 3, 14, 128}, WriteRegisterValue{12, 0, 14, 63}}, false,
         {WriteRegisterValue{12, 3, 14, 128}, WriteRegisterValue{12, 0, 14, 63}}},
        {"data 256 is off", true, {WriteRegisterValue{12, 0, 14, 256}}, false, {WriteRegisterValue{12, 0, 14, 256}}},
        {"off while not collecting", false, {off}, false, {}},
        {"weights and DVS never wait", true, {WriteWeightValue{0, 1, false, 2}, DvsEvent{}}, true, {}},
        {"an empty batch", true, {}, true, {}},
    };
    for (const Case& c : cases) {
        const auto [after, pending] = assembleRequestToMatchEvents(c.collecting, c.batch);
        EXPECT_EQ(after, c.after) << c.what;
        EXPECT_TRUE(same(pending, c.pending)) << c.what;
    }
    PendingRequests pending{readRegister};
    // The Impl form appends to the caller's list and returns only the state, so requests kept from
    // an earlier batch stay in front.
    EXPECT_TRUE(assembleRequestToMatchEventsImpl(pending, true, {readMemory}));
    EXPECT_EQ(pending.size(), 2u); // appended behind what waited
}
