// The arbel model over the whole USB road to an emulated dev kit: bring-up, a silent or
// wrong chip and a later retry, a configuration that ends as the chip's registers, memory
// and module settings, and the chip's readouts and states reaching the source node in
// the callers' numbering.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

#include "ArbelBoard.hpp"
#include "arbel/ArbelNodes.hpp"
#include "arbel/Translation.hpp"

using namespace arbel;
using namespace arbel::event;
using namespace std::chrono_literals;
using arbel::configuration::ArbelConfiguration;
using arbel::configuration::Matrix;
using arbel::configuration::NeuronRange;
using Outputs = std::vector<OutputEvent>;

namespace {

// The kit without a model yet: the chip, the board's link running, the module.
struct BareKit {
    testsupport::PluggedFx3 plugged{"ARBEL-EMU", emulated::Chip::ChipSetId};
    std::shared_ptr<emulated::Chip> chip =
        emulation::installChipModule<emulated::Chip>(emulation::gpifOf(plugged.board));
    boards::common::Fx3LinkBoard board{device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                                          plugged.board->deviceAddress(), 0, "ArbelDevKit")};
    TolvaneModule module{emulated::Chip::ModuleId, board.outgoingQueue()};

    BareKit()
    {
        board.dispatcher().setDispatchQueue(emulated::Chip::ModuleId, module.inbox());
        board.startReaderWriter();
    }
    ~BareKit() { board.stopReaderWriter(); }
};

// R = 10 reservoir neurons (one padding neuron with the second synapse), O = 2 output
// neurons, 4 inputs; a few weights of each kind.
ArbelConfiguration kitConfiguration()
{
    constexpr std::uint64_t n = 10, m = 2, inputs = 4;
    ArbelConfiguration c;
    c.synapse2_enable = true;
    c.clear_network_state = true;
    c.operation_mode = OperationMode::AcceleratedTime;
    c.input.weights = Matrix{inputs, n};
    c.input.syn2_weights = Matrix{inputs, n};
    for (std::size_t k = 0; k < c.input.weights.values.size(); ++k) {
        c.input.weights.values[k] = static_cast<std::int8_t>(k % 9 - 4);
        c.input.syn2_weights.values[k] = static_cast<std::int8_t>(k % 5 - 2);
    }
    c.reservoir.weights = Matrix{n, n};
    c.reservoir.syn2_weights = Matrix{n, n};
    for (std::uint64_t i = 0; i < n; ++i) {
        c.reservoir.weights.values[i * n + (i + 1) % n] = static_cast<std::int8_t>(1 + i);
        c.reservoir.syn2_weights.values[i * n + (i + 3) % n] = static_cast<std::int8_t>(-1 - int(i));
    }
    c.reservoir.neurons.resize(n);
    for (std::size_t i = 0; i < n; ++i) c.reservoir.neurons[i].threshold = static_cast<std::int16_t>(50 + i);
    c.readout.weights = Matrix{n, m};
    for (std::size_t k = 0; k < c.readout.weights.values.size(); ++k)
        c.readout.weights.values[k] = static_cast<std::int8_t>(k % 11 - 5);
    c.readout.neurons.resize(m);
    // Membrane potentials of the last reservoir neuron and both output neurons, spike
    // counters of the first two reservoir neurons.
    c.debug.monitor_neuron_v_mem = NeuronRange(9, 3);
    c.debug.monitor_neuron_spike = NeuronRange(0, 2);
    return c;
}

ArbelConfiguration padded(ArbelConfiguration c)
{
    configuration::detail::applyIsyn2Workaround(c);
    return c;
}

// A buffer on the model's source node, read with a bounded wait for n events.
struct Output {
    explicit Output(ArbelModel& model) { EXPECT_TRUE(model.getSourceNode().addDestination(buffer.getInput())); }
    Outputs take(std::size_t n)
    {
        auto events = buffer.getNEvents(n, std::chrono::milliseconds(30000), [] { return false; });
        EXPECT_EQ(events.size(), n);
        return events;
    }
    nodes::BufferSinkNode buffer;
};

} // namespace

TEST(ArbelModelEmulated, BringUpPowersTheChipReleasesItsResetAndReadsItsVersion)
{
    BareKit kit;
    ASSERT_TRUE(testsupport::eventually([&] { return kit.chip->resetAsserted(); }));
    const auto requests = kit.chip->spiRequests();
    ArbelModel model(kit.module, 0ms);
    EXPECT_TRUE(kit.chip->powered());
    EXPECT_FALSE(kit.chip->resetAsserted());
    EXPECT_EQ(kit.chip->spiRequests(), requests + 1); // the version check
    EXPECT_TRUE(model.isRunning());
}

TEST(ArbelModelEmulated, ASilentOrWrongChipIsRefusedAndALaterAttemptWorks)
{
    BareKit kit;
    kit.module.setCheckDeadline(50ms);
    const struct {
        const char* name;
        bool silent;
        std::uint32_t version;
    } faults[] = {{"silent", true, emulated::Chip::VersionOneZero}, {"version 1.1", false, 0x10001}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        kit.chip->setSilent(fault.silent);
        kit.chip->setVersionWord(fault.version);
        try {
            ArbelModel model(kit.module, 0ms);
            FAIL() << "a model was made";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to communicate with Arbel!");
        }
        // Left powered and out of reset.
        EXPECT_TRUE(testsupport::eventually([&] { return kit.chip->powered() && !kit.chip->resetAsserted(); }));
    }
    kit.chip->setSilent(false);
    kit.chip->setVersionWord(emulated::Chip::VersionOneZero);
    kit.module.setCheckDeadline(20s);
    ArbelModel model(kit.module, 0ms);
    EXPECT_TRUE(model.isRunning());
}

TEST(ArbelModelEmulated, AnAppliedConfigurationEndsAsTheChipsState)
{
    testsupport::ArbelBoard kit;
    auto& chip = *kit.chip;
    // Steps move the module's timestamp on; the configuration clears it.
    kit.model->write({TriggerProcessing{}, TriggerProcessing{}});
    ASSERT_TRUE(chip.awaitProcessingSteps(2, 30s));
    ASSERT_NE(chip.timestamp(), 0u);

    const auto c = kitConfiguration();
    kit.model->applyConfiguration(c);
    const auto chipSide = padded(c);
    const auto ranges = arbelConfigToMemoryReadout(chipSide);
    ASSERT_EQ(ranges.size(), 2u);
    // Every write answered, the module's registers taken.
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto slots = chip.readoutSlots();
        return kit.module->pendingCommands() == 0 && slots[0].enabled && slots[1].enabled && chip.timestamp() == 0;
    }));
    std::map<std::uint32_t, std::uint32_t> registers, memory;
    for (const auto& e : arbelConfigurationToEvent(chipSide)) {
        if (const auto* r = std::get_if<WriteRegisterValue>(&e)) registers[r->address] = r->data;
        else if (const auto* w = std::get_if<WriteMemoryValue>(&e)) memory[w->address] = static_cast<std::uint32_t>(w->data);
    }
    for (const auto& [address, data] : registers)
        EXPECT_EQ(chip.chipRegister(static_cast<std::uint8_t>(address)), data) << "register " << address;
    std::size_t wrong = 0;
    for (const auto& [address, data] : memory) wrong += chip.memoryWord(address) != data;
    EXPECT_EQ(wrong, 0u) << "of " << memory.size() << " memory words";
    EXPECT_EQ(chip.operationMode(), static_cast<std::uint16_t>(OperationMode::AcceleratedTime));
    const auto slots = chip.readoutSlots();
    for (std::size_t i = 0; i < ranges.size(); ++i)
        EXPECT_EQ(slots[i], (emulated::Chip::Slot{ranges[i].startAddress, ranges[i].length, true})) << "slot " << i;
    EXPECT_FALSE(slots[2].enabled);
    EXPECT_EQ(chip.statistics().protocolErrors, 0u) << chip.statistics().lastProtocolError;
    EXPECT_EQ(kit.model->getConfiguration(), c);
}

// The chip's reservoir holds 11 neurons with the padding neuron 10; its output neurons
// are 11 and 12, which callers know as 10 and 11.
TEST(ArbelModelEmulated, ReadoutsAndStatesReachTheSourceNodeInTheCallersNumbering)
{
    testsupport::ArbelBoard kit;
    auto& chip = *kit.chip;
    kit.model->applyConfiguration(kitConfiguration());
    ASSERT_TRUE(testsupport::eventually([&] { return kit.module->pendingCommands() == 0; }));
    for (std::uint32_t i = 0; i < 13; ++i) chip.setMemoryWord(memory::V_MEM_STATE + i, 100 + i);
    chip.setMemoryWord(memory::SPIKE_STATE + 1, 7);

    Output out(*kit.model);
    NeuronStateSinkNode states;
    ASSERT_TRUE(kit.model->getSourceNode().addDestination(states.getInput()));
    states.setConfiguration(kitConfiguration());

    kit.model->write({TriggerProcessing{}, TriggerReadout{}});
    ASSERT_TRUE(chip.awaitReadouts(1, 30s));
    const auto step = chip.timestamp();
    EXPECT_EQ(out.take(6), (Outputs{MembranePotential{9, 109}, MembranePotential{10, 111}, MembranePotential{11, 112},
                                    ReservoirSpike{0, 0}, ReservoirSpike{1, 7}, Readout{{111, 112}, step}}));
    // The source node hands each batch to `out` first: the states node may get the last a moment later.
    ASSERT_TRUE(testsupport::eventually([&] { return !states.getOutputVMem().at(0).empty(); }));
    EXPECT_EQ(states.getReservoirVMem(), (NeuronStateSinkNode::Series{{109}, {111}, {112}}));
    EXPECT_EQ(states.getReservoirSpike(), (NeuronStateSinkNode::Series{{0}, {7}}));
    EXPECT_EQ(states.getOutputVMem(), (NeuronStateSinkNode::Series{{111}, {112}}));

    // Reads by the callers' numbers: output neuron 0 is read at chip neuron 11.
    kit.model->write({ReadMembranePotential{10}, ReadMembranePotential{9}, ReadReservoirSpike{1}});
    EXPECT_EQ(out.take(3), (Outputs{MembranePotential{10, 111}, MembranePotential{9, 109}, ReservoirSpike{1, 7}}));
    // Spikes played by the chip pass unchanged.
    chip.play({emulated::spikeWord(1, 77)}, 0, 1);
    EXPECT_EQ(out.take(1), (Outputs{Spike{1, 77}}));
}
