// The arbel chip module over the whole USB road to an emulated dev kit (FX3 board with
// chip-set id 5 and the emulated arbel chip at module 2): the chip keeps what the module
// sent, and the module decodes what the chip answers, faults included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "EmulatedFx3.hpp"
#include "arbel/Translation.hpp"
#include "arbel/TolvaneModule.hpp"
#include "arbel/emulation/Chip.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "emulation/Fx3Board.hpp"

using namespace arbel::event;
using namespace std::chrono_literals;

namespace {

// Member order matters: the emulated board is plugged in before the chip goes onto it, the link
// board opens it by its serial number and bus address, and the module takes that board's outgoing
// queue. Destruction runs in reverse, after the destructor body has stopped the reader and writer.
struct KitRig {
    testsupport::PluggedFx3 plugged{"ARBEL-EMU", arbel::emulated::Chip::ChipSetId};
    std::shared_ptr<arbel::emulated::Chip> chip =
        emulation::installChipModule<arbel::emulated::Chip>(emulation::gpifOf(plugged.board));
    boards::common::Fx3LinkBoard board{device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                                          plugged.board->deviceAddress(), 0, "ArbelDevKit")};
    arbel::TolvaneModule module{2, board.outgoingQueue()};

    KitRig()
    {
        // The inbox is registered for module 2 before the threads start, so the first packet from
        // the chip already has somewhere to go.
        board.dispatcher().setDispatchQueue(2, module.inbox());
        board.startReaderWriter();
    }
    // Nothing is dispatched into the module once it goes.
    ~KitRig() { board.stopReaderWriter(); }

    // Reads until `count` events came and no command waits for its reply (bounded against hangs).
    std::vector<OutputEvent> readUntil(std::size_t count)
    {
        std::vector<OutputEvent> events;
        // Running out of time is not reported here. The caller gets fewer events than it asked
        // for, and its own comparison fails.
        const auto until = std::chrono::steady_clock::now() + 60s;
        // Both conditions keep the loop going, so readUntil(0) is useful too: it returns once the
        // outstanding commands are settled, along with whatever events came meanwhile.
        while ((events.size() < count || module.pendingCommands() > 0) && std::chrono::steady_clock::now() < until) {
            module.inbox().awaitWaiting(1, 100ms);
            auto more = module.read();
            events.insert(events.end(), more.begin(), more.end());
        }
        return events;
    }
};

// Builds a network of 4 inputs, 60 reservoir and 3 output neurons whose weights follow simple
// formulas, so a test can work out the expected value at an address by hand.
arbel::configuration::ArbelConfiguration configuration()
{
    using namespace arbel::configuration;
    constexpr std::uint64_t n = 60, m = 3, inputs = 4;
    ArbelConfiguration c;
    c.synapse2_enable = true;
    c.clear_network_state = true;
    c.input.weights = Matrix{inputs, n};
    c.input.syn2_weights = Matrix{inputs, n};
    for (std::size_t k = 0; k < c.input.weights.values.size(); ++k) {
        // The 240 values climb from -127 (k = 0) to 112 (k = 239). The subtraction wraps in
        // unsigned arithmetic, and the cast to 8 bits brings the negative value back.
        c.input.weights.values[k] = static_cast<std::int8_t>(k % 255 - 127);
        c.input.syn2_weights.values[k] = static_cast<std::int8_t>(k % 7 - 3);
    }
    c.reservoir.weights = Matrix{n, n};
    c.reservoir.syn2_weights = Matrix{n, n};
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t k = 0; k < 5; ++k) {
            // Each row gets five nonzero weights, 1 to 5, and wraps at the row's end: row 0 fills
            // columns 1, 8, 15, 22 and 29, row 59 fills 0, 7, 14, 21 and 28. The offsets stay
            // between 1 and 29, so no neuron connects to itself.
            c.reservoir.weights.values[i * n + (i + 1 + 7 * k) % n] = static_cast<std::int8_t>(1 + k);
            c.reservoir.syn2_weights.values[i * n + (i + 1 + 7 * k) % n] = static_cast<std::int8_t>(-1 - int(k));
        }
    c.reservoir.neurons.resize(n);
    for (std::size_t i = 0; i < n; ++i) c.reservoir.neurons[i].threshold = static_cast<std::int16_t>(-100 + int(i));
    c.readout.weights = Matrix{n, m};
    for (std::size_t k = 0; k < c.readout.weights.values.size(); ++k)
        c.readout.weights.values[k] = static_cast<std::int8_t>(k % 100 - 50);
    c.readout.neurons.resize(m);
    return c;
}

} // namespace

TEST(ArbelEmulatedChip, TheChipSeesTheStartUpAndAnswersTheCheckUnlessFaulted)
{
    KitRig rig;
    // Start-up traffic arrives asynchronously, so the recorded writes are compared only after the
    // chip has counted eight packets.
    ASSERT_TRUE(rig.chip->awaitPackets(8, 30s));
    EXPECT_EQ(rig.chip->routeValues(), (std::vector<std::uint16_t>{64}));
    EXPECT_EQ(rig.chip->moduleRegisterWrites(),
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 0}, {2, 9}, {3, 1}, {16, 0}, {17, 9}, {18, 1}}));
    EXPECT_TRUE(rig.chip->resetAsserted());
    EXPECT_FALSE(rig.chip->powered());
    rig.module.powerOn();
    rig.module.deassertReset();
    rig.module.setOperationMode(arbel::OperationMode::AcceleratedTime);
    // The check needs an answer from the chip, so it comes before the chip's state is inspected.
    // The power, reset and mode commands were issued ahead of it.
    EXPECT_TRUE(rig.module.checkCommunication());
    EXPECT_TRUE(rig.chip->powered());
    EXPECT_FALSE(rig.chip->resetAsserted());
    EXPECT_EQ(rig.chip->operationMode(), 1);

    // A difference in the lowest bit of the version word is enough to fail the check.
    rig.chip->setVersionWord(0x10001);
    EXPECT_FALSE(rig.module.checkCommunication());
    rig.chip->setVersionWord(0x10000);
    rig.chip->setSilent(true);
    // A silent chip makes the check wait out its deadline, so it is cut to 50 ms here and raised
    // again before the check that must succeed.
    rig.module.setCheckDeadline(50ms);
    EXPECT_FALSE(rig.module.checkCommunication());
    rig.chip->setSilent(false);
    rig.module.setCheckDeadline(20s);
    EXPECT_TRUE(rig.module.checkCommunication()) << "a later check succeeds";
}

TEST(ArbelEmulatedChip, ATranslatedConfigurationEndsAsTheChipsRegistersAndMemory)
{
    KitRig rig;
    const auto events = arbel::arbelConfigurationToEvent(configuration());
    rig.module.write(events);
    // Waiting for zero events still waits for pending commands, so the writes are settled before
    // the chip's contents are compared.
    EXPECT_TRUE(rig.readUntil(0).empty()) << "write replies give no events";
    // Keyed by address, the maps keep the last write to each one, which is what the chip should
    // hold at the end. Negative data is compared as its 32-bit pattern, -1 as 0xFFFFFFFF.
    std::map<std::uint32_t, std::uint32_t> registers, memory;
    for (const auto& e : events) {
        if (const auto* r = std::get_if<WriteRegisterValue>(&e)) registers[r->address] = r->data;
        else if (const auto* w = std::get_if<WriteMemoryValue>(&e)) memory[w->address] = static_cast<std::uint32_t>(w->data);
    }
    // Without this, a translation that produced no memory writes would pass the loop below
    // unnoticed.
    ASSERT_GT(memory.size(), 1000u);
    for (const auto& [address, data] : registers) EXPECT_EQ(rig.chip->chipRegister(static_cast<std::uint8_t>(address)), data) << address;
    // Mismatches are counted, so a broken translation gives one failure instead of thousands.
    std::size_t wrong = 0;
    for (const auto& [address, data] : memory) wrong += rig.chip->memoryWord(address) != data;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(rig.chip->statistics().protocolErrors, 0u) << rig.chip->statistics().lastProtocolError;

    // Read back through the module: registers whole, weights sign-extended, states as events.
    rig.chip->setMemoryWord(arbel::memory::V_MEM_STATE + 3, 0xFFFE);
    rig.module.write({ReadRegisterValue{2}, ReadMemoryValue{0x100}, ReadMemoryValue{0x101}, ReadMembranePotential{3},
                      ReadReservoirSpike{0}, ReadVersion{}});
    const auto read = rig.readUntil(6);
    // The words at 0x100 and 0x101 are the first two input weights, 0 - 127 and 1 - 127. The state
    // word 0xFFFE read as signed 16 bits is -2.
    EXPECT_EQ(read, (std::vector<OutputEvent>{RegisterValue{2, registers[2]}, MemoryValue{0x100, -127},
                                              MemoryValue{0x101, -126}, MembranePotential{3, -2}, ReservoirSpike{0, 0},
                                              Version{1, 0}}));
    const auto stats = rig.module.linkStatistics();
    EXPECT_EQ(stats.unmatchedReplies + stats.droppedPending + stats.shortReplies + stats.shortFrames, 0u);
}

TEST(ArbelEmulatedChip, ATriggerBringsTheReadoutRangesInSlotOrderThenTheFrame)
{
    KitRig rig;
    // Both counts are stored less one: 59 for 60 and 2 for 3.
    rig.module.write({WriteRegisterValue{2, (59u << 16) | (2u << 28)}}); // 60 reservoir and 3 output neurons
    // More words are filled than the 63 read out, so a range that ran too far would show up as
    // recognizable values.
    for (std::uint32_t i = 0; i < 100; ++i) rig.chip->setMemoryWord(arbel::memory::V_MEM_STATE + i, 1000 + i);
    for (std::uint32_t i = 0; i < 3; ++i) rig.chip->setMemoryWord(arbel::memory::SPIKE_STATE + i, 7 + i);
    rig.module.setReadoutMemories({{arbel::memory::V_MEM_STATE, 63}, {arbel::memory::SPIKE_STATE, 3}});
    // One processing step follows, which takes the timestamp from 41 to the 42 expected in the
    // frame.
    rig.module.setTimestamp(41);
    rig.module.write({TriggerProcessing{}, TriggerReadout{}});
    const auto events = rig.readUntil(63 + 3 + 1);
    ASSERT_EQ(events.size(), 67u);
    for (std::uint16_t i = 0; i < 63; ++i) EXPECT_EQ(events[i], (OutputEvent{MembranePotential{i, static_cast<std::int16_t>(1000 + i)}}));
    for (std::uint16_t i = 0; i < 3; ++i) EXPECT_EQ(events[63 + i], (OutputEvent{ReservoirSpike{i, static_cast<std::uint8_t>(7 + i)}}));
    // The output neurons come after the 60 reservoir neurons, so their values are those at offsets
    // 60 to 62. The other five places in the frame stay 0.
    EXPECT_EQ(events[66], (OutputEvent{Readout{{1060, 1061, 1062, 0, 0, 0, 0, 0}, 42}}));
    EXPECT_EQ(rig.chip->processingSteps(), 1u);
    EXPECT_EQ(rig.module.linkStatistics().overrunWords, 0u);
    const auto slots = rig.chip->readoutSlots();
    EXPECT_EQ(slots[0], (arbel::emulated::Chip::Slot{arbel::memory::V_MEM_STATE, 63, true}));
    EXPECT_EQ(slots[1], (arbel::emulated::Chip::Slot{arbel::memory::SPIKE_STATE, 3, true}));
    EXPECT_FALSE(slots[2].enabled);
}

TEST(ArbelEmulatedChip, SpikesGoBothWaysAndRawSpiBytesArriveUnchanged)
{
    KitRig rig;
    std::vector<InputEvent> spikes;
    // Neuron numbers repeat after 16, but the times 100 to 139 keep each spike distinct, so a lost
    // or swapped one is noticed.
    for (std::uint32_t i = 0; i < 40; ++i) spikes.emplace_back(Spike{static_cast<std::uint8_t>(i % 16), 100 + i});
    rig.module.write(spikes);
    ASSERT_TRUE(rig.chip->awaitInputSpikes(40, 30s));
    EXPECT_EQ(rig.chip->inputSpikes(), spikes);

    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    rig.module.writeSpiRaw(bytes);
    // Accepting more bytes than were sent lets a surplus end the wait and then fail the
    // comparison, instead of looking like a timeout.
    ASSERT_TRUE(testsupport::eventually([&] { return rig.chip->rawSpiBytes().size() >= bytes.size(); }));
    EXPECT_EQ(rig.chip->rawSpiBytes(), bytes);

    // The second spike has the largest neuron number and time, which would expose a sign extension
    // or a cut field.
    rig.chip->play({arbel::emulated::spikeWord(3, 77), arbel::emulated::spikeWord(255, 0xFFFFFFFF)}, 0, 1);
    EXPECT_EQ(rig.readUntil(2), (std::vector<OutputEvent>{Spike{3, 77}, Spike{255, 0xFFFFFFFF}}));
}

TEST(ArbelEmulatedChip, LostAndCutRepliesAreCountedAndPairingRecovers)
{
    KitRig rig;
    // Only the first read loses its reply. The later write and read must still pair with their own
    // replies, and the abandoned read must leave the pending commands for readUntil to finish
    // early.
    rig.chip->dropNextReplies(1);
    rig.module.write({ReadRegisterValue{3}, WriteRegisterValue{5, 9}, ReadRegisterValue{5}});
    EXPECT_EQ(rig.readUntil(1), (std::vector<OutputEvent>{RegisterValue{5, 9}}));
    EXPECT_EQ(rig.module.linkStatistics().droppedPending, 1u) << "the read whose reply was lost";

    rig.chip->setTruncatedReplies(2);
    rig.module.write({ReadMemoryValue{0x9980}, ReadMemoryValue{0x9981}});
    const auto cut = rig.readUntil(1);
    // The first address still decodes, as 0 because nothing was written there. The second yields
    // no event, and the cut counts as one short reply.
    EXPECT_EQ(cut, (std::vector<OutputEvent>{MemoryValue{0x9980, 0}}));
    EXPECT_EQ(rig.module.linkStatistics().shortReplies, 1u);
}
