/*
 * Translates a configuration into the register and memory writes that load it into the chip, and
 * into the memory ranges the board reads back. arbelConfigurationToEvent checks the configuration,
 * powers the memories, appends the memory writes and finishes with the control, power, interrupt
 * and debug registers. The steps append to one event vector, so the order of calls is the order of
 * the writes. In the memories both layers share, reservoir neurons come first and readout neurons
 * after them; clearing, loading and readout all rely on that layout.
 */
#include "arbel/Translation.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace arbel {

using configuration::ArbelConfiguration;
using configuration::getInputExpansionNeuronCount;
using configuration::getInputNeuronCount;
using configuration::getOutputNeuronCount;
using configuration::getReservoirNeuronCount;
using event::InputEvent;
using event::WriteMemoryValue;
using event::WriteRegisterValue;

namespace registers {

namespace {

using C = ArbelConfiguration;

// Register 1 is told whether the chip steps by itself (real time) or when triggered.
constexpr FieldRow control[] = {
    {CONTROL, {0, 1}, "operation_mode", [](const C& c) -> std::uint64_t { return c.operation_mode < OperationMode::RealTime; }},
    {CONTROL, {1, 1}, "synapse2_enable", [](const C& c) -> std::uint64_t { return c.synapse2_enable; }},
    {CONTROL, {2, 1}, "reservoir.aliasing", [](const C& c) -> std::uint64_t { return c.reservoir.aliasing; }},
    {CONTROL, {4, 3}, "input.weight_bit_shift", [](const C& c) -> std::uint64_t { return c.input.weight_bit_shift; }},
    {CONTROL, {8, 3}, "reservoir.weight_bit_shift",
     [](const C& c) -> std::uint64_t { return c.reservoir.weight_bit_shift; }},
    {CONTROL, {12, 3}, "readout.weight_bit_shift", [](const C& c) -> std::uint64_t { return c.readout.weight_bit_shift; }},
    {CONTROL, {16, 1}, "debug.clock_enable", [](const C& c) -> std::uint64_t { return c.debug.clock_enable; }},
    // Sizes are written less one: a size of 0 fills its field with ones.
    {LAYER_SIZES, {0, 4}, "input.weights rows", [](const C& c) { return getInputNeuronCount(c.input) - 1; }},
    {LAYER_SIZES, {4, 10}, "input.weights columns", [](const C& c) { return getInputExpansionNeuronCount(c.input) - 1; }},
    {LAYER_SIZES, {16, 10}, "reservoir.weights rows", [](const C& c) { return getReservoirNeuronCount(c.reservoir) - 1; }},
    {LAYER_SIZES, {28, 3}, "readout.weights columns", [](const C& c) { return getOutputNeuronCount(c.readout) - 1; }},
    {TIME_RESOLUTION_WRAP, {0, 16}, "time_resolution_wrap",
     [](const C& c) -> std::uint64_t { return c.time_resolution_wrap; }},
};

// debug.clock_enable appears both here and in the control table, as bit 0 of DEBUG and bit 16 of
// CONTROL, so a change to how it is encoded has to be made in both.
constexpr FieldRow debug[] = {
    {DEBUG, {0, 1}, "debug.clock_enable", [](const C& c) -> std::uint64_t { return c.debug.clock_enable; }},
    {DEBUG, {1, 1}, "debug.ram_power_enable", [](const C& c) -> std::uint64_t { return c.debug.ram_power_enable; }},
    {DEBUG, {16, 1}, "debug.input_write_select", [](const C& c) -> std::uint64_t { return c.debug.input_write_select; }},
    {DEBUG, {17, 1}, "debug.input_read_select", [](const C& c) -> std::uint64_t { return c.debug.input_read_select; }},
    {DEBUG, {31, 1}, "debug.input_select_enable",
     [](const C& c) -> std::uint64_t { return c.debug.input_select_enable; }},
    {MONITORS_01, {0, 12}, "debug.monitors[0]", [](const C& c) -> std::uint64_t { return c.debug.monitors[0]; }},
    {MONITORS_01, {16, 12}, "debug.monitors[1]", [](const C& c) -> std::uint64_t { return c.debug.monitors[1]; }},
    {MONITORS_23, {0, 12}, "debug.monitors[2]", [](const C& c) -> std::uint64_t { return c.debug.monitors[2]; }},
    {MONITORS_23, {16, 12}, "debug.monitors[3]", [](const C& c) -> std::uint64_t { return c.debug.monitors[3]; }},
};

// One write per register, in the order the rows first name them.
void appendRegisters(std::span<const FieldRow> rows, const C& configuration, std::vector<InputEvent>& events)
{
    // A row whose register is already in the group is ORed into that write, so fields of one
    // register must not overlap, and bits that no row names go out as 0. With 16 input rows and
    // 100 columns, LAYER_SIZES gets 15 | 99 << 4 = 1599 before its other two fields are added.
    std::vector<InputEvent> group;
    for (const FieldRow& row : rows) {
        const std::uint64_t word = util::bits::insert(0, row.value(configuration), row.field);
        auto found = std::find_if(group.begin(), group.end(), [&](const InputEvent& e) {
            return std::get<WriteRegisterValue>(e).address == row.index;
        });
        if (found == group.end()) group.emplace_back(WriteRegisterValue{row.index, static_cast<std::uint32_t>(word)});
        else std::get<WriteRegisterValue>(*found).data |= static_cast<std::uint32_t>(word);
    }
    events.insert(events.end(), group.begin(), group.end());
}

} // namespace

std::span<const FieldRow> controlFields() { return control; }
std::span<const FieldRow> debugFields() { return debug; }

// One bit per block of 2000 words, rounded up: 0 words give 0, and 4500 words give three blocks,
// so 7. The count stops at 16, which keeps the mask within half a register, since
// configurePowerRegisters puts two masks in one word.
std::uint32_t blocks(std::uint64_t words)
{
    const std::uint64_t n = (words + 1999) / 2000;
    return static_cast<std::uint32_t>(util::bits::mask(static_cast<unsigned>(std::min<std::uint64_t>(n, 16))));
}

} // namespace registers

namespace detail {

namespace {

WriteMemoryValue memoryWrite(std::uint32_t address, std::int32_t data) { return WriteMemoryValue{address, data}; }

void append(std::vector<InputEvent>& events, const std::vector<InputEvent>& group)
{
    events.insert(events.end(), group.begin(), group.end());
}

// Later steps index the neuron lists up to these counts, so a shorter list would be read past its
// end. A longer list passes, and its extra entries are not read.
void checkNeuronCounts(const ArbelConfiguration& configuration)
{
    const std::uint64_t r = getReservoirNeuronCount(configuration.reservoir);
    const std::uint64_t o = getOutputNeuronCount(configuration.readout);
    if (configuration.reservoir.neurons.size() < r)
        throw std::invalid_argument("The reservoir has " + std::to_string(r) + " neurons but only " +
                                    std::to_string(configuration.reservoir.neurons.size()) +
                                    " are configured: nothing can be translated.");
    if (configuration.readout.neurons.size() < o)
        throw std::invalid_argument("The readout has " + std::to_string(o) + " neurons but only " +
                                    std::to_string(configuration.readout.neurons.size()) +
                                    " are configured: nothing can be translated.");
}

// A target must lie in 0 to r - 1: in a reservoir of 100, 99 passes and 100 throws. Neurons
// without a target pass, and with aliasing off no target is looked at, as configureAliasRamEvents
// then writes none.
void checkAliasTargets(const ArbelConfiguration& configuration)
{
    if (!configuration.reservoir.aliasing) return;
    const std::uint64_t r = getReservoirNeuronCount(configuration.reservoir);
    for (std::uint64_t i = 0; i < r && i < configuration.reservoir.neurons.size(); ++i) {
        const auto& target = configuration.reservoir.neurons[i].alias_target;
        if (target && *target >= r)
            throw std::invalid_argument("Reservoir neuron " + std::to_string(i) + " is aliased to neuron " +
                                        std::to_string(*target) + ", outside the reservoir of " + std::to_string(r) +
                                        " neurons: nothing can be translated.");
    }
}

// The writes of a matrix's stored values, element k at base + k.
void appendWeights(const configuration::Matrix& matrix, std::uint32_t base, std::vector<InputEvent>& events)
{
    // Zeros are written too, unlike in the reservoir: an element's address is its place in the
    // matrix, and a skipped one would leave the old value in the chip.
    std::vector<InputEvent> group;
    group.reserve(matrix.values.size());
    for (std::size_t k = 0; k < matrix.values.size(); ++k)
        group.emplace_back(memoryWrite(base + static_cast<std::uint32_t>(k), matrix.values[k]));
    append(events, group);
}

} // namespace

// Runs before any event is made, so a configuration that fails yields no partial list. The steps
// that index the neuron lists repeat the checks they depend on, so they also hold when called
// alone.
void checkTranslatable(const ArbelConfiguration& configuration)
{
    checkNeuronCounts(configuration);
    checkAliasTargets(configuration);
}

void configureControlRegisters(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    registers::appendRegisters(registers::controlFields(), configuration, events);
}

void configurePowerRegisters(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    using registers::blocks;
    const std::uint64_t inputWords = getInputNeuronCount(configuration.input) *
                                     getInputExpansionNeuronCount(configuration.input);
    const std::uint64_t readoutWords = getReservoirNeuronCount(configuration.reservoir) *
                                       getOutputNeuronCount(configuration.readout);
    const auto& values = configuration.reservoir.weights.values;
    // Has to count by the same rule as configureReservoirRamEvents, one connection per non-zero
    // weight, or the powered blocks would not match the words written.
    const std::uint64_t connections =
        static_cast<std::uint64_t>(std::count_if(values.begin(), values.end(), [](std::int8_t w) { return w != 0; }));
    const bool syn2 = configuration.synapse2_enable;
    const bool aliasing = configuration.reservoir.aliasing;

    // The low seven bits are set for every configuration; the second synapse adds bits 16 and 17,
    // and aliasing adds bits 20 and 21. With both on, the word is 0x33007F.
    const std::uint32_t flags = 0x7F | std::uint32_t{syn2} << 16 | std::uint32_t{syn2} << 17 |
                                std::uint32_t{aliasing} << 20 | std::uint32_t{aliasing} << 21;
    // Two masks share a register, the second shifted up by 16. With 16 by 1000 input weights
    // (16000 words, 8 blocks) and 1000 by 8 readout weights (8000 words, 4 blocks),
    // POWER_INPUT_READOUT is 0x000F00FF. The connection mask is used twice, matching the target
    // word and the weight word stored for each connection.
    events.insert(events.end(),
                  {WriteRegisterValue{registers::POWER_FLAGS, flags},
                   WriteRegisterValue{registers::POWER_INPUT_READOUT, blocks(inputWords) | blocks(readoutWords) << 16},
                   WriteRegisterValue{registers::POWER_CONNECTIONS, blocks(connections) | blocks(connections) << 16},
                   WriteRegisterValue{registers::POWER_SYNAPSE2,
                                      syn2 ? blocks(inputWords) | blocks(connections) << 16 : 0u}});
}

void configureInterruptRegister(const ArbelConfiguration&, std::vector<InputEvent>& events)
{
    events.emplace_back(WriteRegisterValue{registers::INTERRUPT, 0x10000});
}

void configureDebugRegisters(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    registers::appendRegisters(registers::debugFields(), configuration, events);
}

void clearInputRegisters(std::vector<InputEvent>& events)
{
    for (std::uint8_t index : registers::INPUT) events.emplace_back(WriteRegisterValue{index, 0});
}

void clearNetworkState(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    if (!configuration.clear_network_state) return;
    checkNeuronCounts(configuration);
    const std::uint64_t r = getReservoirNeuronCount(configuration.reservoir);
    const std::uint64_t n = r + getOutputNeuronCount(configuration.readout);
    std::vector<InputEvent> group;
    group.reserve(2 * n + 2 * r);
    const auto zero = [&group](std::uint32_t base, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) group.emplace_back(memoryWrite(base + static_cast<std::uint32_t>(i), 0));
    };
    // n covers both layers, r the reservoir alone. For 100 reservoir and 8 readout neurons that
    // makes 108 + 108 + 100 = 316 writes, or 416 with the second synapse, the number the reserve
    // above is sized for.
    zero(memory::V_MEM_STATE, n);
    zero(memory::I_SYN_STATE, n);
    zero(memory::SPIKE_STATE, r);
    if (configuration.synapse2_enable) zero(memory::I_SYN2_STATE, r);
    append(events, group);
}

void configureInputRamEvents(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    appendWeights(configuration.input.weights, memory::INPUT_WEIGHTS, events);
    if (configuration.synapse2_enable) appendWeights(configuration.input.syn2_weights, memory::INPUT_WEIGHTS_2, events);
}

void configureReadoutRamEvents(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    appendWeights(configuration.readout.weights, memory::READOUT_WEIGHTS, events);
}

void configureReservoirRamEvents(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    // Compressed rows: each row's non-zero weights as consecutive connections, and the
    // row's connection count as its fanout.
    const configuration::Matrix& weights = configuration.reservoir.weights;
    const configuration::Matrix& syn2 = configuration.reservoir.syn2_weights;
    const bool second = configuration.synapse2_enable;
    checkNeuronCounts(configuration); // bounds the rows walked
    const std::uint64_t rows = weights.dimensions[0];
    const std::uint64_t columns = weights.dimensions[1];

    std::vector<InputEvent> fanout, targets, values, values2;
    // The reserve is capped by the number of stored values, so large dimensions over little data
    // cannot ask for a large allocation.
    fanout.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(rows, weights.values.size() + 1)));
    std::uint32_t connection = 0;
    std::uint32_t connection2 = 0;
    // Rows {0, 5, 0}, {0, 0, 0} and {7, 0, -2} give fanouts 1, 0, 2, targets 1, 0, 2 and weights
    // 5, 7, -2. The start of a row is not written: it is the sum of the fanouts before it, which
    // is why an empty row still writes its 0.
    for (std::uint64_t i = 0; i < rows; ++i) {
        std::int32_t count = 0;
        for (std::uint64_t j = 0; j < columns; ++j) {
            const std::int8_t w = weights.at({i, j});
            if (w == 0) continue;
            targets.emplace_back(memoryWrite(memory::CONNECTION_TARGET + connection, static_cast<std::int32_t>(j)));
            values.emplace_back(memoryWrite(memory::CONNECTION_WEIGHT + connection, w));
            ++connection;
            ++count;
            // connection2 moves in step with connection, so a second weight has the same offset as
            // its connection's target. It is written even when it is 0, or those after it would
            // shift.
            if (second) values2.emplace_back(memoryWrite(memory::CONNECTION_WEIGHT_2 + connection2++, syn2.at({i, j})));
        }
        fanout.emplace_back(memoryWrite(memory::FANOUT + static_cast<std::uint32_t>(i), count));
    }
    events.reserve(events.size() + fanout.size() + targets.size() + values.size() + values2.size());
    // One memory after the other, so addresses within each run upwards without gaps and the
    // module's accumulator can merge the writes into fewer commands.
    append(events, fanout);
    append(events, targets);
    append(events, values);
    append(events, values2);
}

void configureNeuronRamEvents(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    checkNeuronCounts(configuration);
    const std::uint64_t r = getReservoirNeuronCount(configuration.reservoir);
    const std::uint64_t o = getOutputNeuronCount(configuration.readout);
    const bool second = configuration.synapse2_enable;
    std::vector<InputEvent> iSyn, iSyn2, vMem, threshold;
    for (std::uint64_t k = 0; k < r; ++k) {
        const auto& neuron = configuration.reservoir.neurons[k];
        const auto at = static_cast<std::uint32_t>(k);
        iSyn.emplace_back(memoryWrite(memory::I_SYN_DECAY + at, neuron.i_syn_decay));
        vMem.emplace_back(memoryWrite(memory::V_MEM_DECAY + at, neuron.v_mem_decay));
        threshold.emplace_back(memoryWrite(memory::THRESHOLD + at, neuron.threshold));
        if (second) iSyn2.emplace_back(memoryWrite(memory::I_SYN2_DECAY + at, neuron.i_syn2_decay));
    }
    // Readout neurons follow the reservoir's: with r = 100, readout neuron 0 sits at offset 100.
    // They get no I_SYN2_DECAY write, as that memory is filled for the reservoir alone.
    for (std::uint64_t b = 0; b < o; ++b) {
        const auto& neuron = configuration.readout.neurons[b];
        const auto at = static_cast<std::uint32_t>(r + b);
        iSyn.emplace_back(memoryWrite(memory::I_SYN_DECAY + at, neuron.i_syn_decay));
        vMem.emplace_back(memoryWrite(memory::V_MEM_DECAY + at, neuron.v_mem_decay));
        threshold.emplace_back(memoryWrite(memory::THRESHOLD + at, neuron.threshold));
    }
    append(events, iSyn);
    append(events, iSyn2);
    append(events, vMem);
    append(events, threshold);
}

void configureAliasRamEvents(const ArbelConfiguration& configuration, std::vector<InputEvent>& events)
{
    if (!configuration.reservoir.aliasing) return;
    checkNeuronCounts(configuration);
    checkAliasTargets(configuration);
    const std::uint64_t r = getReservoirNeuronCount(configuration.reservoir);
    // Bit 1: the neuron has a target; bit 0: some neuron has it as its target.
    std::vector<std::int32_t> flags(static_cast<std::size_t>(r), 0);
    std::vector<InputEvent> targets;
    targets.reserve(static_cast<std::size_t>(r));
    // Neuron 0 aliased to neuron 2 in a reservoir of 3 gives flags {2, 0, 1} and targets {2, 0,
    // 0}. A written target of 0 can mean neuron 0 or none, and bit 1 of the flags tells the two
    // apart. A neuron that both has a target and is one gets 3.
    for (std::uint64_t i = 0; i < r; ++i) {
        const auto& target = configuration.reservoir.neurons[i].alias_target;
        const auto at = static_cast<std::uint32_t>(i);
        if (target) {
            flags[i] |= 2;
            flags[*target] |= 1;
        }
        targets.emplace_back(memoryWrite(memory::ALIAS_TARGET + at, target ? *target : 0));
    }
    std::vector<InputEvent> flagWrites;
    flagWrites.reserve(flags.size());
    for (std::size_t i = 0; i < flags.size(); ++i)
        flagWrites.emplace_back(memoryWrite(memory::ALIAS_FLAGS + static_cast<std::uint32_t>(i), flags[i]));
    append(events, flagWrites);
    append(events, targets);
}

} // namespace detail

std::vector<InputEvent> arbelConfigurationToEvent(const ArbelConfiguration& configuration)
{
    detail::checkTranslatable(configuration);
    // The order matters from here on. The first write sets the CONTROL bits that the control table
    // names for the second synapse, aliasing and the debug clock (bits 1, 2 and 16);
    // configureControlRegisters later replaces it with the configured word.
    std::vector<InputEvent> events;
    // Every memory block powered while the memories are written.
    events.emplace_back(WriteRegisterValue{registers::CONTROL, 0x10006});
    // These all-ones words hold until configurePowerRegisters writes the masks of the blocks in
    // use. That call has to stay behind the memory steps, or some blocks could be without power
    // while they are written.
    for (std::uint8_t index : {registers::POWER_FLAGS, registers::POWER_INPUT_READOUT, registers::POWER_CONNECTIONS,
                               registers::POWER_SYNAPSE2})
        events.emplace_back(WriteRegisterValue{index, 0xFFFFFFFF});
    detail::clearInputRegisters(events);
    detail::clearNetworkState(configuration, events);
    detail::configureInputRamEvents(configuration, events);
    detail::configureReservoirRamEvents(configuration, events);
    detail::configureNeuronRamEvents(configuration, events);
    detail::configureAliasRamEvents(configuration, events);
    detail::configureReadoutRamEvents(configuration, events);
    detail::configureControlRegisters(configuration, events);
    detail::configurePowerRegisters(configuration, events);
    detail::configureInterruptRegister(configuration, events);
    detail::configureDebugRegisters(configuration, events);
    return events;
}

std::vector<MemoryRange> arbelConfigToMemoryReadout(const ArbelConfiguration& configuration)
{
    const std::uint64_t r = getReservoirNeuronCount(configuration.reservoir);
    const std::uint64_t both = r + getOutputNeuronCount(configuration.readout);
    std::vector<MemoryRange> ranges;
    const auto add = [&ranges](const std::optional<configuration::NeuronRange>& range, std::uint32_t base,
                               std::uint64_t count) {
        // A range that is absent or starts past the last neuron is left out, and one that runs
        // over the end is cut: with 108 neurons, start 100 and length 20 give length 8.
        if (!range || range->neuron_id >= count) return;
        const std::uint64_t length = std::min<std::uint64_t>(range->length, count - range->neuron_id);
        ranges.push_back(MemoryRange{base + range->neuron_id, static_cast<std::uint16_t>(length)});
    };
    // At most four ranges result, which fits the five slots of setReadoutMemories. Their order
    // here becomes the slot order and the order in which readout words are walked, so it decides
    // which word belongs to which state.
    add(configuration.debug.monitor_neuron_v_mem, memory::V_MEM_STATE, both);
    add(configuration.debug.monitor_neuron_i_syn, memory::I_SYN_STATE, both);
    add(configuration.debug.monitor_neuron_i_syn2, memory::I_SYN2_STATE, r);
    add(configuration.debug.monitor_neuron_spike, memory::SPIKE_STATE, r);
    return ranges;
}

} // namespace arbel
