// Translation of arbel configurations into register and memory writes, and the memory
// ranges read back after each step; the configurations it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ArbelSizedConfiguration.hpp"
#include "arbel/Translation.hpp"

using namespace arbel;
using arbel::configuration::ArbelConfiguration;
using arbel::configuration::DebugConfig;
using arbel::configuration::Matrix;
using arbel::configuration::NeuronRange;
using arbel::configuration::OutputNeuron;
using arbel::configuration::ReservoirNeuron;
using arbel::event::InputEvent;
using arbel::event::WriteMemoryValue;
using arbel::event::WriteRegisterValue;

namespace {

using Events = std::vector<InputEvent>;
InputEvent reg(std::uint8_t address, std::uint32_t data) { return WriteRegisterValue{address, data}; }
InputEvent mem(std::uint32_t address, std::int32_t data) { return WriteMemoryValue{address, data}; }

Matrix rows(const std::vector<std::vector<std::int8_t>>& list)
{
    Matrix m;
    util::tensor::assignFromList(m, list);
    return m;
}

// Returns the first write to the address. The whole translation writes register 1 twice, so the
// tests call this on the events of a single helper.
std::uint32_t registerData(const Events& events, std::uint8_t address)
{
    for (const auto& e : events)
        if (const auto* w = std::get_if<WriteRegisterValue>(&e); w && w->address == address) return w->data;
    // ADD_FAILURE marks the test failed without leaving the function, so the 0 below is just a
    // value to return.
    ADD_FAILURE() << "register " << int(address) << " not written";
    return 0;
}

// The helper's events alone.
template <class F>
Events group(F helper, const ArbelConfiguration& c)
{
    // Helpers append to the list they are given, so it starts empty and the tests can compare it
    // whole.
    Events events;
    helper(c, events);
    return events;
}

} // namespace

TEST(ArbelTranslation, TheDefaultConfigurationsTwentyNineWrites)
{
    // The order counts as much as the values. Registers 4 to 7 are all ones before the first
    // memory write and get their configured values after the last one; register 1 is likewise
    // written at both ends. The single all-zero reservoir row gives one count of 0 at 0xA538 and
    // no column or weight writes.
    const Events expected{reg(1, 0x10006), reg(4, 0xFFFFFFFF), reg(5, 0xFFFFFFFF), reg(6, 0xFFFFFFFF),
                          reg(7, 0xFFFFFFFF), reg(12, 0), reg(13, 0), reg(14, 0), reg(15, 0),
                          mem(0x100, 0), mem(0xA538, 0), mem(0x89C8, 0), mem(0x89C9, 0), mem(0x91A0, 0),
                          mem(0x91A1, 0), mem(0x9590, 0), mem(0x9591, 0), mem(0x22020, 0), reg(1, 1), reg(2, 0),
                          reg(3, 0), reg(4, 0x7F), reg(5, 0x10001), reg(6, 0), reg(7, 0), reg(8, 0x10000),
                          reg(24, 0), reg(22, 0), reg(23, 0)};
    EXPECT_EQ(arbelConfigurationToEvent(ArbelConfiguration{}), expected);
    EXPECT_TRUE(arbelConfigToMemoryReadout(ArbelConfiguration{}).empty());
}

TEST(ArbelTranslation, TheReservoirAsCompressedRows)
{
    ArbelConfiguration c = sized(3, 1);
    // Row 0 holds 5 and -2 in columns 1 and 2, row 1 nothing, row 2 holds 7 in column 0. That
    // gives the row counts 2, 0, 1 from 0xA538, the columns 1, 2, 0 from 0xA920 and the weights 5,
    // -2, 7 from 0x12620.
    c.reservoir.weights = rows({{0, 5, -2}, {0, 0, 0}, {7, 0, 0}});
    c.reservoir.syn2_weights = rows({{9, 1, 2}, {8, 8, 8}, {3, 0, 4}});
    const auto& helper = arbel::detail::configureReservoirRamEvents;
    EXPECT_EQ(group(helper, c), (Events{mem(0xA538, 2), mem(0xA539, 0), mem(0xA53A, 1), mem(0xA920, 1), mem(0xA921, 2),
                                        mem(0xA922, 0), mem(0x12620, 5), mem(0x12621, -2), mem(0x12622, 7)}));
    // Three connections fit one block, so each half of register 6 has its lowest bit set.
    EXPECT_EQ(registerData(group(arbel::detail::configurePowerRegisters, c), 6), 0x10001u);

    // The second synapse's weights where the first weights are not 0, after them.
    c.synapse2_enable = true;
    // The nine events from before plus three. The positions come from the first matrix: (0,1),
    // (0,2) and (2,0) pick 1, 2 and 3, while 9, the 8s and 4 sit where the first weight is 0 and
    // are dropped.
    const Events events = group(helper, c);
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(Events(events.end() - 3, events.end()), (Events{mem(0x1A320, 1), mem(0x1A321, 2), mem(0x1A322, 3)}));
    EXPECT_TRUE(group(helper, sized(0, 1)).empty());
}

TEST(ArbelTranslation, RegistersFromTheirFields)
{
    ArbelConfiguration c = sized(10, 2);
    c.input.weights = Matrix{16u, 10u};
    c.input.weight_bit_shift = 7;
    c.reservoir.weight_bit_shift = 3;
    // 9 keeps its low three bits, 9 & 7 = 1. In 0x11375 the shifts 7, 3 and 1 are the second,
    // third and fourth hex digits from the right.
    c.readout.weight_bit_shift = 9; // cut to its field
    c.reservoir.aliasing = true;
    c.debug.clock_enable = true;
    c.time_resolution_wrap = 0xBEEF;
    const Events control = group(arbel::detail::configureControlRegisters, c);
    // Register 2 holds each size minus one: 16 inputs give F in the low digit, 10 expansion
    // columns and 10 reservoir neurons the two 9s, 2 outputs the 1 in the top digit.
    EXPECT_EQ(control, (Events{reg(1, 0x11375), reg(2, 0x1009009F), reg(3, 0xBEEF)}));

    // The first pair spells out its type because the type of the list is deduced from it; the bare
    // braces after it could not supply one.
    for (auto [mode, bit] : {std::pair{OperationMode::Manual, 1u}, {OperationMode::AcceleratedTime, 1u},
                            {OperationMode::RealTime, 0u}}) {
        c.operation_mode = mode;
        EXPECT_EQ(registerData(group(arbel::detail::configureControlRegisters, c), 1) & 1, bit);
    }

    // Sizes of 0 fill their fields with ones.
    ArbelConfiguration empty = sized(0, 0);
    // 0 - 1 wraps round and is cut to the field widths of 4, 10, 10 and 3 bits, which together
    // make 0x73FF3FFF.
    empty.input.weights = Matrix{0u, 0u};
    EXPECT_EQ(registerData(group(arbel::detail::configureControlRegisters, empty), 2), 0x73FF3FFFu);

    // A reference into c, so clock_enable set above still counts in the first comparison, until
    // the assignment of a fresh DebugConfig clears it.
    DebugConfig& d = c.debug;
    d.input_read_select = 1;
    d.input_select_enable = true;
    // Two monitors share a register, the even one in the low half. Each is cut to 12 bits: 0x1000
    // becomes 0, so register 22 holds 0xFFF alone.
    d.monitors = {0xFFF, 0x1000, 0x123, 0xABC};
    EXPECT_EQ(group(arbel::detail::configureDebugRegisters, c),
              (Events{reg(24, 0x80020001), reg(22, 0x00000FFF), reg(23, 0x0ABC0123)}));
    d = DebugConfig{};
    d.ram_power_enable = true;
    // 3 is cut as well: its two bits would be neighbours, and 0x10002 has no neighbouring bits
    // set.
    d.input_write_select = 3;
    EXPECT_EQ(registerData(group(arbel::detail::configureDebugRegisters, c), 24), 0x10002u);
}

TEST(ArbelTranslation, PowerBlocksAtTheirBoundaries)
{
    // One low bit for each started block of 2000 entries: 2000 needs one bit, 2001 needs two,
    // 32000 fills all 16.
    EXPECT_EQ(registers::blocks(0), 0u);
    EXPECT_EQ(registers::blocks(2000), 0x1u);
    EXPECT_EQ(registers::blocks(2001), 0x3u);
    EXPECT_EQ(registers::blocks(16 * 1000), 0xFFu);
    EXPECT_EQ(registers::blocks(32000), 0xFFFFu);

    ArbelConfiguration c = sized(1000, 8);
    c.input.weights = Matrix{16u, 1000u};
    c.reservoir.weights.values.assign(1000 * 1000, 0);
    // Register 6 follows the number of non-zero weights, not the million entries of the matrix:
    // 32000 / 2000 = 16 blocks. Register 5 follows matrix sizes: 16 * 1000 inputs give 0xFF, 1000
    // * 8 readout weights give 0xF in the high half.
    std::fill_n(c.reservoir.weights.values.begin(), 32000, 1);
    c.reservoir.aliasing = true;
    c.synapse2_enable = true;
    EXPECT_EQ(group(arbel::detail::configurePowerRegisters, c),
              (Events{reg(4, 0x33007F), reg(5, 0x000F00FF), reg(6, 0xFFFFFFFF), reg(7, 0xFFFF00FF)}));
    c.synapse2_enable = false;
    c.reservoir.aliasing = false;
    c.input.weights = Matrix{1u, 2000u};
    // The 32001st connection would need a seventeenth block, but the halves of register 6 are
    // already full and the value stays the same.
    c.reservoir.weights.values[32000] = 1;
    const Events power = group(arbel::detail::configurePowerRegisters, c);
    EXPECT_EQ(power, (Events{reg(4, 0x7F), reg(5, 0x000F0001), reg(6, 0xFFFFFFFF), reg(7, 0)}));
}

TEST(ArbelTranslation, ClearingTheStateComesRightAfterTheInputRegisters)
{
    ArbelConfiguration c = sized(2, 1);
    c.synapse2_enable = true;
    c.clear_network_state = true;
    const Events events = arbelConfigurationToEvent(c);
    // An assertion, because the offsets below count from this last input register and mean nothing
    // if it has moved.
    ASSERT_EQ(events[8], reg(15, 0));
    // Ten zeros for 2 reservoir neurons and 1 output: the first two memories cover all 3 neurons,
    // the last two just the reservoir. The input weights follow at index 19.
    EXPECT_EQ(Events(events.begin() + 9, events.begin() + 19),
              (Events{mem(0x85D8, 0), mem(0x85D9, 0), mem(0x85DA, 0), mem(0x7E00, 0), mem(0x7E01, 0), mem(0x7E02, 0),
                      mem(0xA150, 0), mem(0xA151, 0), mem(0x81F0, 0), mem(0x81F1, 0)}));
    EXPECT_EQ(events[19], mem(0x100, 0));
    c.clear_network_state = false;
    EXPECT_TRUE(group(arbel::detail::clearNetworkState, c).empty());
}

TEST(ArbelTranslation, AliasFlagsAndTargets)
{
    ArbelConfiguration c = sized(3, 1);
    c.reservoir.neurons[0].alias_target = 2;
    c.reservoir.neurons[2].alias_target = 1;
    EXPECT_TRUE(group(arbel::detail::configureAliasRamEvents, c).empty()); // aliasing off
    c.reservoir.aliasing = true;
    // Flag bit 1 says that a neuron has a target, bit 0 that it is one. Neuron 0 points to 2 and
    // gets 2, neuron 1 is pointed to and gets 1, neuron 2 is both and gets 3. Neuron 1 has no
    // target and stores 0, which its flag tells apart from a real target 0.
    EXPECT_EQ(group(arbel::detail::configureAliasRamEvents, c),
              (Events{mem(0x9980, 2), mem(0x9981, 1), mem(0x9982, 3), mem(0x9D68, 2), mem(0x9D69, 0), mem(0x9D6A, 1)}));
}

TEST(ArbelTranslation, NeuronParametersReservoirFirstThenOutputs)
{
    ArbelConfiguration c = sized(2, 1);
    // The decays all differ, so a swapped field or neuron shows up in the comparison.
    c.reservoir.neurons[0] = ReservoirNeuron{-5, 1, 2, 3, std::nullopt};
    c.reservoir.neurons[1] = ReservoirNeuron{300, 4, 5, 6, std::nullopt};
    c.readout.neurons[0] = OutputNeuron{-32768, 7, 8};
    const Events expected{mem(0x89C8, 2), mem(0x89C9, 5), mem(0x89CA, 8), mem(0x91A0, 1), mem(0x91A1, 4),
                          mem(0x91A2, 7), mem(0x9590, -5), mem(0x9591, 300), mem(0x9592, -32768)};
    EXPECT_EQ(group(arbel::detail::configureNeuronRamEvents, c), expected);
    c.synapse2_enable = true;
    const Events withSyn2 = group(arbel::detail::configureNeuronRamEvents, c);
    // The second synapse adds its memory after the first three writes, with one entry per
    // reservoir neuron and none for the output.
    EXPECT_EQ(Events(withSyn2.begin() + 3, withSyn2.begin() + 5), (Events{mem(0x8DB8, 3), mem(0x8DB9, 6)}));
}

TEST(ArbelTranslation, WeightsAreWrittenSignedOverTheirStoredValues)
{
    ArbelConfiguration c = sized(2, 1);
    c.input.weights = rows({{-1, 2}, {3, -128}});
    // Smaller than the first matrix on purpose: the input layer writes this one by its own size,
    // so a single entry follows the four first weights.
    c.input.syn2_weights = rows({{5}});
    c.readout.weights = rows({{4}, {-4}});
    EXPECT_EQ(group(arbel::detail::configureInputRamEvents, c),
              (Events{mem(0x100, -1), mem(0x101, 2), mem(0x102, 3), mem(0x103, -128)}));
    c.synapse2_enable = true;
    const Events input = group(arbel::detail::configureInputRamEvents, c);
    EXPECT_EQ(input.back(), mem(0x3F80, 5));
    EXPECT_EQ(group(arbel::detail::configureReadoutRamEvents, c), (Events{mem(0x22020, 4), mem(0x22021, -4)}));
}

TEST(ArbelTranslation, MonitorRangesInOrderAndClamped)
{
    ArbelConfiguration c = sized(10, 2);
    c.debug.monitor_neuron_spike = NeuronRange(8, 5);
    // Cut at the reservoir's end: min(5, 10 - 8) = 2 neurons, starting at 0xA150 + 8.
    EXPECT_EQ(arbelConfigToMemoryReadout(c), (std::vector<MemoryRange>{{0xA158, 2}}));
    c.debug.monitor_neuron_v_mem = NeuronRange(8, 5);
    c.debug.monitor_neuron_i_syn = NeuronRange(0, 12);
    c.debug.monitor_neuron_i_syn2 = NeuronRange(9, 1);
    // The membrane and first synapse ranges run over all 12 neurons, so 8 with length 5 gives 4
    // here. The order of the ranges is fixed and does not follow the order in which they were set.
    EXPECT_EQ(arbelConfigToMemoryReadout(c),
              (std::vector<MemoryRange>{{0x85E0, 4}, {0x7E00, 12}, {0x81F9, 1}, {0xA158, 2}}));
    // A range starting past its layer reads nothing.
    c.debug.monitor_neuron_v_mem = NeuronRange(12, 1);
    c.debug.monitor_neuron_i_syn2 = NeuronRange(10, 1);
    EXPECT_EQ(arbelConfigToMemoryReadout(c), (std::vector<MemoryRange>{{0x7E00, 12}, {0xA158, 2}}));
}

TEST(ArbelTranslation, ConfigurationsItWouldReadOutsideOfAreRefused)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*change)(ArbelConfiguration&);
        const char* text;
    };
    const Case cases[] = {
        {"few reservoir neurons", [](ArbelConfiguration& c) { c.reservoir.neurons.resize(2); },
         "The reservoir has 3 neurons but only 2 are configured: nothing can be translated."},
        {"few output neurons", [](ArbelConfiguration& c) { c.readout.neurons.clear(); },
         "The readout has 2 neurons but only 0 are configured: nothing can be translated."},
        {"alias outside", [](ArbelConfiguration& c) { c.reservoir.aliasing = true; c.reservoir.neurons[1].alias_target = 3; },
         "Reservoir neuron 1 is aliased to neuron 3, outside the reservoir of 3 neurons: nothing can be translated."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ArbelConfiguration c = sized(3, 2);
        test.change(c);
        try {
            // Getting past this call means nothing was refused; an exception of another type is
            // not caught here and fails the test too.
            arbelConfigurationToEvent(c);
            ADD_FAILURE() << "translated";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), test.text);
        }
    }
    // An alias target outside the reservoir is harmless while aliasing is off.
    ArbelConfiguration c = sized(3, 2);
    c.reservoir.neurons[1].alias_target = 300;
    EXPECT_NO_THROW(arbelConfigurationToEvent(c));
    // A second-synapse matrix smaller than the first is read with bounds.
    c.synapse2_enable = true;
    // Entry 8 is row 2, column 2 of the 3 by 3 matrix. Being non-zero, it makes the translation
    // look up the same position in the 2 by 2 second matrix, which has no such row.
    c.reservoir.weights.values[8] = 1;
    c.reservoir.syn2_weights = Matrix{2u, 2u};
    EXPECT_THROW(arbelConfigurationToEvent(c), std::out_of_range);
}
