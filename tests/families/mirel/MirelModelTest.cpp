// The mirel model and its chip module on an emulated 0x5BC1 board behind the whole board
// road (USB, FX3 endpoint, reader/writer, chip module): configurations applied whole or
// not at all, in group order; batches pushed through the sink node; the chip's output
// and read answers out of the source node; a worker that survives a refused batch; and
// an idle model that costs next to nothing.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MirelBoard.hpp"
#include "ThreadCpu.hpp"
#include "emulation/FpgaModule.hpp"
#include "emulation/OpalKellyModule.hpp"
#include "graph/BufferSinkNode.hpp"
#include "mirel/ConfigurationTranslation.hpp"
#include "mirel/EventCodec.hpp"
#include "mirel/MirelNodes.hpp"

using namespace std::chrono_literals;
using namespace mirel::event;
using mirel::configuration::MirelConfiguration;
using mirel::emulated::Chip;
using testsupport::MirelBoard;
namespace words = mirel::emulated::words;

namespace {

using InputProducer = graph::nodes::BasicSourceNode<InputEvent>;

std::unique_ptr<mirel::nodes::Nodes::Buffer> bufferOf(mirel::MirelModel& model)
{
    auto buffer = std::make_unique<mirel::nodes::Nodes::Buffer>();
    EXPECT_TRUE(model.getSourceNode().addDestination(buffer->getInputChannel()));
    return buffer;
}

std::vector<OutputEvent> take(mirel::nodes::Nodes::Buffer& buffer, std::size_t n)
{
    auto events = buffer.getNEvents(n, std::chrono::milliseconds(30000), {});
    EXPECT_EQ(events.size(), n);
    return events;
}

// The extension code of every extended packet the chip received, in order.
std::vector<unsigned> groupCodes(const Chip& chip)
{
    std::vector<unsigned> codes;
    for (const auto& packet : chip.packets()) {
        const auto format = emulation::linkword::format(packet.header);
        if (format == emulation::linkword::ExtendedFormat && emulation::linkword::extension(packet.header) != 0)
            codes.push_back(emulation::linkword::extension(packet.header));
        else if (format == emulation::linkword::RawFormat) codes.push_back(0);
    }
    return codes;
}

} // namespace

TEST(MirelModel, AnInvalidConfigurationRaisesItsReportAndSendsNothing)
{
    MirelBoard board;
    MirelConfiguration configuration;
    for (const int source : {0, 1}) {
        configuration.cnn_layers[source].destinations[0].enable = true;
        configuration.cnn_layers[source].destinations[0].layer = 2;
    }
    std::ostringstream report;
    ASSERT_FALSE(mirel::configuration::validate(configuration, report));
    try {
        board.model->applyConfiguration(configuration);
        FAIL() << "an invalid configuration was applied";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), report.str());
    }
    // Only the route packet reached the chip.
    ASSERT_TRUE(board.chip->awaitPackets(1, 30s));
    board.module->pulseReadoutClk();
    ASSERT_TRUE(board.chip->awaitPackets(2, 30s));
    EXPECT_EQ(board.chip->statistics().packets, 2u);
    EXPECT_EQ(board.chip->routeValues(), (std::vector<std::uint16_t>{64}));
    EXPECT_EQ(board.chip->actions(), (std::vector<std::uint16_t>{7}));
}

// The translation's memory writes (group 1) reach the chip before its register writes
// (group 2), and the chip keeps what both wrote.
TEST(MirelModel, TheDefaultConfigurationArrivesInGroupOrderAndFillsTheChip)
{
    MirelBoard board;
    const MirelConfiguration configuration;
    const auto events = mirelConfigurationToEvent(configuration);
    std::size_t registers = 0, memoryWords = 0;
    for (const auto& e : events) {
        if (std::holds_alternative<WriteRegisterValue>(e)) ++registers;
        else ++memoryWords;
    }
    ASSERT_GT(registers, 0u);
    board.model->applyConfiguration(configuration);
    ASSERT_TRUE(board.chip->awaitGroupWords(2, registers, 30s));
    ASSERT_TRUE(board.chip->awaitGroupWords(1, memoryWords, 30s));
    const auto codes = groupCodes(*board.chip);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())) << "groups out of order";
    EXPECT_EQ(board.chip->statistics().protocolErrors, 0u) << board.chip->statistics().lastProtocolError;
    for (const auto& e : events) {
        if (const auto* w = std::get_if<WriteRegisterValue>(&e)) {
            ASSERT_EQ(board.chip->chipRegister(w->layer, w->index), w->data)
                << "core " << int(w->layer) << " register " << int(w->index);
        } else if (const auto* n = std::get_if<WriteNeuronValue>(&e)) {
            ASSERT_EQ(board.chip->neuron(n->layer, n->address), (Chip::Cell{n->kill, n->neuron_state}));
        } else if (const auto* k = std::get_if<WriteWeightValue>(&e)) {
            ASSERT_EQ(board.chip->weight(k->layer, k->address), (Chip::Cell{k->kill, k->weight}));
        } else if (const auto* b = std::get_if<WriteBiasValue>(&e)) {
            ASSERT_EQ(board.chip->bias(b->layer, b->address), (Chip::Cell{b->kill, b->bias}));
        }
    }
}

TEST(MirelModel, BatchesPushedIntoTheSinkNodeArriveInOrder)
{
    MirelBoard board;
    InputProducer producer;
    ASSERT_TRUE(producer.addDestination(board.model->getSinkNode().getInputChannel()));
    std::vector<std::uint64_t> expected;
    for (std::uint8_t i = 0; i < 50; ++i) {
        const std::vector<InputEvent> batch = {RouterEvent{13, 1, i, static_cast<std::uint8_t>(i + 1)},
                                               KillSensorPixel{i, 3}};
        for (const auto& e : batch) expected.push_back(Codec::encodeInputInterfaceEvent(e) & 0xFFFFFFFFFFFFull);
        producer.write(batch);
    }
    ASSERT_TRUE(board.chip->awaitGroupWords(1, expected.size(), 30s));
    EXPECT_EQ(board.chip->groupWords(1), expected);
    EXPECT_TRUE(board.chip->pixelKilled(49, 3));
    EXPECT_EQ(board.chip->killedPixels(), 50u);
}

TEST(MirelModel, ScriptedSpikesAndDvsEventsLeaveTheSourceNodeWithFieldsAndTimestamps)
{
    MirelBoard board;
    auto buffer = bufferOf(*board.model);
    board.chip->play({words::spike(2, 5, 3, 4, 10), words::spike(8, 1023, 63, 63, 0xFFFFFFFF),
                      words::dvs(true, 127, 0, 9, 12), words::dvs(false, 1, 2, 10, 13)});
    EXPECT_EQ(take(*buffer, 4),
              (std::vector<OutputEvent>{Spike{2, 5, 3, 4, 10}, Spike{8, 1023, 63, 63, 0xFFFFFFFF},
                                        DvsEvent{true, 127, 0, 9, 12}, DvsEvent{false, 1, 2, 10, 13}}));
    // A script repeated, stamped by the chip's running count.
    board.chip->play({words::spike(1, 7, 2, 3, 0)}, 0, 300, true);
    const auto events = take(*buffer, 300);
    for (std::uint32_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i], (OutputEvent{Spike{1, 7, 2, 3, 4 + i}})) << "event " << i;
}

TEST(MirelModel, EachReadRequestComesBackAsItsValueEvent)
{
    MirelBoard board;
    auto buffer = bufferOf(*board.model);
    std::vector<InputEvent> writes = {WriteRegisterValue{3, 5, 0x1AB}, WriteMemoryValue{4, 0x123, 0x1CD},
                                      WriteNeuronValue{2, 77, true, -5}, WriteWeightValue{7, 1000, false, -3},
                                      WriteBiasValue{8, 9, true, 300}};
    board.model->write(writes);
    std::vector<InputEvent> reads = {ReadRegisterValue{3, 5},     ReadMemoryValue{4, 0x123}, ReadProbe{6},
                                     ReadNeuronValue{2, 77, 17},  ReadWeightValue{7, 1000, 200},
                                     ReadBiasValue{8, 9, 31},     ReadRegisterValue{0, 1}};
    board.model->write(reads);
    const auto got = take(*buffer, reads.size());
    // Reads of the input interface come back first: their group leaves first.
    EXPECT_EQ(got, (std::vector<OutputEvent>{NeuronValue{17, true, -5, 0}, WeightValue{200, false, -3, 0},
                                              BiasValue{31, true, 300, 0}, RegisterValue{3, 5, 0x1AB, 0},
                                              RegisterValue{0, 1, 0, 0}, MemoryValue{4, 0x123, 0x1CD, 0},
                                              ProbeValue{6, 0}}));
    EXPECT_EQ(board.chip->statistics().readsAnswered, reads.size());
}

// A batch the module refuses fails its worker turn: logged and counted, nothing sent,
// and the next batch goes out.
TEST(MirelModel, ARefusedBatchLeavesTheWorkerRunning)
{
    MirelBoard board;
    InputProducer producer;
    ASSERT_TRUE(producer.addDestination(board.model->getSinkNode().getInputChannel()));
    producer.write(std::vector<InputEvent>{RouterEvent{1, 1, 1, 1}, WriteNeuronValue{9, 0, false, 0}});
    producer.write(std::vector<InputEvent>{RouterEvent{1, 1, 1, 2}});
    ASSERT_TRUE(board.chip->awaitGroupWords(1, 1, 30s));
    EXPECT_EQ(board.model->failedTurns(), 1u);
    EXPECT_EQ(board.chip->groupWords(1),
              (std::vector<std::uint64_t>{Codec::encodeInputInterfaceEvent(RouterEvent{1, 1, 1, 2}) & 0xFFFFFFFFFFFFull}));
}

// An idle model sleeps: its worker wakes about every 10 ms, and a turn costs little beside
// its pause, even where the machine is loaded and wake-ups are dear.
TEST(MirelModel, AnIdleModelSleepsEachTurnAndUsesLittleOfACore)
{
    tolvane::PacketQueue outgoing;
    mirelDevKit::TolvaneModule module(outgoing);
    // The model's own threads: neither this one nor a sanitizer's.
    const testsupport::StartedThreadsCpu modelThreads;
    mirel::MirelModel model(module);
    while (model.workerTurns() < 3) std::this_thread::yield(); // started
    const auto before = modelThreads.sample();
    ASSERT_FALSE(before.empty()) << "the model runs a worker thread";
    const auto wallBefore = std::chrono::steady_clock::now();
    // The window is 100 idle turns of the worker (about a second).
    const auto turns = model.workerTurns();
    const auto deadline = wallBefore + 30s;
    while (model.workerTurns() < turns + 100 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_GE(model.workerTurns(), turns + 100);
    const auto used = testsupport::StartedThreadsCpu::used(before, modelThreads.sample());
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    // Every idle turn pauses its whole wait (the window starts inside one), and costs about
    // 0.5 % of the time, 1.6 % under the thread sanitizer.
    EXPECT_GE(wall, 99 * mirel::MirelModel::inputWait);
    const double share = std::chrono::duration<double>(used) / wall;
    std::cout << "idle mirel model: " << share * 100.0 << " % of the wall time" << std::endl;
    RecordProperty("idle_cpu_percent", std::to_string(share * 100.0));
    EXPECT_LT(share, 0.03);
}

// The chip also sits on an Opal Kelly module's link.
TEST(MirelChip, InstallsOnAnOpalKellyModulesLink)
{
    auto module = std::make_shared<emulation::OpalKellyModule>(usb::VendorId(0x151F), usb::ProductId(0x0001), "OK-1");
    auto chip = emulation::installChipModule<Chip>(emulation::linkOf(module));
    EXPECT_EQ(chip->moduleId(), 2u);
    EXPECT_EQ(chip->statistics().packets, 0u);
}

// Packets the chip cannot take are counted with the reason, and what follows is taken.
TEST(MirelChip, PacketsItCannotTakeAreCountedAsProtocolErrors)
{
    MirelBoard board;
    const std::vector<std::uint64_t> some = {1, 2};
    board.module->channel().sendExtendedWords(7, some, 2);  // no such group
    board.module->channel().sendExtendedWords(3, some, 3);  // register writes are 4-byte words
    board.module->write({WriteRegisterValue{1, 2, 3}});
    ASSERT_TRUE(board.chip->awaitGroupWords(2, 2, 30s));
    const auto statistics = board.chip->statistics();
    EXPECT_EQ(statistics.protocolErrors, 2u);
    EXPECT_NE(statistics.lastProtocolError.find("group 2 words of 4 bytes in 6 bytes"), std::string::npos)
        << statistics.lastProtocolError;
    EXPECT_EQ(board.chip->chipRegister(1, 2), 3);
}
