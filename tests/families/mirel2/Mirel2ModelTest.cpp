// The mirel2 model and its worker, on an emulated mirel2 chip behind the whole board
// road (USB, FX3 endpoint, reader/writer, chip module), and on a device double where
// the model's own rules are the subject: configurations applied whole or not at all,
// batches written one per turn, the chip's output forwarded from the source node,
// replies paired with requests, and a worker that survives a throwing device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CnnTestSupport.hpp"
#include "Mirel2Board.hpp"
#include "emulation/PluggedFx3Board.hpp"
#include "graph/BufferSinkNode.hpp"
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Mirel2Nodes.hpp"

using namespace std::chrono_literals;
using namespace mirel2::event;
using mirel2::emulated::Chip;
using mirel2::configuration::MirelConfiguration;
using testsupport::eventually;
using testsupport::Mirel2Board;
namespace words = mirel2::emulated::words;

namespace {

// What feeds the model's sink node, as another node of a graph would.
using InputProducer = graph::nodes::BasicSourceNode<InputEvent>;

using cnn::inputEventsOnceAtLeast;
using cnn::take;
// A buffer wired to the model's output.
constexpr auto bufferOf = &cnn::bufferOf<mirel2::nodes::BufferSinkNode, mirel2::Mirel2Model>;

// A device double: records every write, hands out queued reads, throws when told.
class RecordingDevice : public chip::Device<mirel2::Family> {
public:
    // Each call hands out one queued batch, oldest first. The early return keeps front() from
    // running on an empty deque, which would be undefined, and the batch is moved out before
    // pop_front destroys its slot.
    std::vector<OutputEvent> read() override
    {
        std::lock_guard lock(mutex);
        ++reads;
        if (outputs.empty()) return {};
        auto out = std::move(outputs.front());
        outputs.pop_front();
        return out;
    }
    // The empty check comes before the throw check, so an empty write never uses up a scheduled
    // failure. A write that throws leaves no trace in writes.
    void write(const std::vector<InputEvent>& events) override
    {
        std::lock_guard lock(mutex);
        if (events.empty()) {
            ++emptyWrites;
            return;
        }
        if (throwsLeft > 0) {
            --throwsLeft;
            throw std::runtime_error("device write failed");
        }
        writes.push_back(events);
    }
    // Returns a copy made under the lock, so a test can inspect it while the worker goes on
    // appending.
    std::vector<std::vector<InputEvent>> writtenBatches()
    {
        std::lock_guard lock(mutex);
        return writes;
    }

    // Guards the members below. The model's worker and the test thread both reach them, so a test
    // that sets one directly has to take this lock first.
    std::mutex mutex;
    std::vector<std::vector<InputEvent>> writes;
    std::deque<std::vector<OutputEvent>> outputs;
    std::uint64_t emptyWrites = 0;
    std::uint64_t reads = 0;
    // Counts down over non-empty writes: with 1, the next such write throws and the one after it
    // is recorded.
    int throwsLeft = 0;
};

// The model takes the device over and the raw pointer merely observes it, so device must not be
// used once model has been reset.
struct ModelOnDouble {
    RecordingDevice* device;
    std::unique_ptr<mirel2::Mirel2Model> model;
    ModelOnDouble()
    {
        auto owned = std::make_unique<RecordingDevice>();
        // Taken before the move below, after which owned is null.
        device = owned.get();
        model = std::make_unique<mirel2::Mirel2Model>(std::move(owned));
    }
};

} // namespace

TEST(Mirel2Model, AnInvalidConfigurationRaisesItsWholeReportAndWritesNothing)
{
    Mirel2Board board;
    MirelConfiguration configuration;
    // The one departure from the default configuration. The expected report names the bad value
    // first, then the destination and the layer around it, so the indices 2 and 1 come back in its
    // text.
    configuration.cnn_layers[2].destinations[1].pooling = 3;
    try {
        board.model->applyConfiguration(configuration);
        FAIL() << "an invalid configuration was applied";
    } catch (const std::runtime_error& e) {
        // Compared character by character, including the space before the last line break.
        EXPECT_STREQ(e.what(), "Pooling must be in {1, 2, 4, 8}. Actual: 3\n"
                               "Layer[2] Destination[1] is configured incorrectly.\n"
                               "Layer[2] is configured incorrectly \n");
    }
    // What the chip gets next is all it ever got after the route packet.
    std::vector<InputEvent> marker = {RouterEvent{1, 2, 3, 4}};
    // The marker goes the same way to the chip as a configuration would. Once it has arrived,
    // anything written earlier would show up in front of it, so no fixed waiting time is needed to
    // prove that nothing was sent.
    board.model->write(marker);
    EXPECT_EQ(inputEventsOnceAtLeast(*board.chip, 1), marker);
    const auto packets = board.chip->packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(emulation::linkword::format(packets[0].header), emulation::linkword::RouteFormat);
}

TEST(Mirel2Model, TheDefaultConfigurationReachesTheChipAsItsTranslationInOrder)
{
    Mirel2Board board;
    const MirelConfiguration configuration;
    board.model->applyConfiguration(configuration);
    // The translation serves as its own reference here, so this test checks transport and order;
    // the pinned count of 321 catches a change in how many events the translation yields.
    const auto expected = mirelConfigurationToEvent(configuration);
    ASSERT_EQ(expected.size(), 321u);
    EXPECT_EQ(inputEventsOnceAtLeast(*board.chip, expected.size()), expected);
    // Read after the wait above has seen the full number of events, so the counters and registers
    // below reflect the whole configuration.
    const auto chip = board.chip->statistics();
    EXPECT_EQ(chip.protocolErrors, 0u) << chip.lastProtocolError;
    // The chip keeps what the events wrote.
    EXPECT_EQ(board.chip->chipRegister(3, 0, 4), 48);
    EXPECT_EQ(board.chip->chipRegister(12, 0, 14), 0x02);
    EXPECT_EQ(board.chip->chipRegister(15, 0, 15), 0x20);
    EXPECT_EQ(board.chip->weight(8, 0), (Chip::Cell{false, 0}));
    // The readout configuration asks for no replies, so none are pending.
    EXPECT_FALSE(board.chip->answersRequests());
    EXPECT_EQ(board.module->pendingRequestCount(), 0u);
}

TEST(Mirel2Model, BatchesPushedIntoTheSinkNodeAreWrittenOnePerTurn)
{
    Mirel2Board board;
    InputProducer producer;
    ASSERT_TRUE(producer.addDestination(board.model->getSinkNode().getInputChannel()));
    // One router event each: written together they would share their run's command and
    // pointer; written apart each is a whole run of 5 words in a packet of its own.
    const std::vector<InputEvent> first = {RouterEvent{1, 1, 1, 1}};
    const std::vector<InputEvent> second = {RouterEvent{1, 1, 1, 2}};
    // Two separate writes make two batches. If a turn merged them, the packet list below would
    // hold one entry instead of two.
    producer.write(first);
    producer.write(second);
    EXPECT_EQ(inputEventsOnceAtLeast(*board.chip, 2), (std::vector<InputEvent>{first[0], second[0]}));
    std::vector<std::size_t> inputPacketBytes;
    // The route packet is in this list too, so packets are filtered by format before their sizes
    // are compared.
    for (const auto& packet : board.chip->packets())
        if (emulation::linkword::format(packet.header) == emulation::linkword::ExtendedFormat)
            inputPacketBytes.push_back(packet.payload.size());
    // A word travels as 3 bytes, so a run of 5 words fills 15.
    EXPECT_EQ(inputPacketBytes, (std::vector<std::size_t>{15, 15}));
}

TEST(Mirel2Model, TheChipsOutputComesOutOfTheSourceNodeWithItsFieldsAndTimestamps)
{
    Mirel2Board board;
    auto buffer = bufferOf(*board.model);
    // The fields sit at varied values, among them a timestamp with all 32 bits set, so a truncated
    // or swapped field would show. No request was written in this test, and the reply word comes
    // out as a plain ReadoutValue.
    board.chip->play({words::spike(2, 5, 3, 4, 10), words::spike(9, 1, 100, 120, 11), words::dvs(true, 127, 0, 12),
                      words::spike(8, 1023, 63, 63, 0xFFFFFFFF), words::monitor(0x54321), words::reply(0x1ABCD)});
    EXPECT_EQ(take(*buffer, 6),
              (std::vector<OutputEvent>{Spike{2, 5, 3, 4, 10}, Spike{9, 1, 100, 120, 11}, DvsEvent{true, 127, 0, 12},
                                        Spike{8, 1023, 63, 63, 0xFFFFFFFF}, S2PMonitorEvent{0x54321},
                                        ReadoutValue{0x1ABCD}}));

    // A script at a rate, stamped by the chip's running count, spans at least its length in time.
    constexpr std::uint64_t count = 300;
    // 300 events have 299 gaps between them, and 299 / 3000 is just under 0.1 s. There is no upper
    // bound, so a slow machine does not fail the test.
    constexpr double rate = 3000;
    // Taken before play starts, so the measured span can only be longer than the script, never
    // shorter.
    const auto start = std::chrono::steady_clock::now();
    board.chip->play({words::spike(1, 7, 2, 3, 0)}, rate, count, true);
    const auto events = take(*buffer, count);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::duration<double>((count - 1) / rate));
    // The chip's count goes on from the six events played above: the first spike of the script is
    // stamped 6 and the last 305, although the scripted word itself carries 0. A lost, repeated or
    // reordered event would shift the sequence.
    for (std::uint32_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i], (OutputEvent{Spike{1, 7, 2, 3, 6 + i}})) << "event " << i;
}

TEST(Mirel2Model, RepliesAndReadAnswersOfTheChipArePairedWithTheirRequests)
{
    Mirel2Board board;
    auto buffer = bufferOf(*board.model);
    // Order matters: the first entry switches answers on and the last switches them off. Each read
    // follows the write that set its value, and the neuron, weight and bias reads carry different
    // third numbers (9, 200, 17), so an answer paired with the wrong request is visible.
    std::vector<InputEvent> batch = {
        WriteRegisterValue{12, 0, 14, 0x40}, // answers on: this write is answered once
        WriteRegisterValue{3, 2, 1, 0x5A},   // answered twice
        ReadRegisterValue{3, 2, 1},
        WriteMemoryValue{1, 2, 3, 1, 0x10, 0x1AB},
        ReadMemoryValue{1, 2, 3, 1, 0x10},
        WriteNeuronValue{4, 7, true, -5},
        ReadNeuronValue{4, 7, 9},
        WriteWeightValue{2, 3, false, -7},
        ReadWeightValue{2, 3, 200},
        WriteBiasValue{1, 5, true, 300},
        ReadBiasValue{1, 5, 17},
        WriteRegisterValue{12, 0, 14, 0x00}, // answers off: answered once
    };
    board.model->write(batch);
    // Nine answers: one for switching on, two for the register write, one for each of the five
    // reads, and one for switching off. The memory, neuron, weight and bias writes are not
    // answered. NeuronValue, WeightValue and BiasValue give back the third number of their
    // request.
    EXPECT_EQ(take(*buffer, 9), (std::vector<OutputEvent>{
                                    RegisterValue{12, 0, 14, 0x40}, RegisterValue{3, 2, 1, 0x5A},
                                    RegisterValue{3, 2, 1, 0x5A}, RegisterValue{3, 2, 1, 0x5A},
                                    MemoryValue{1, 2, 3, 0x10, 0x1AB}, NeuronValue{9, true, -5},
                                    WeightValue{200, false, -7}, BiasValue{17, true, 300},
                                    RegisterValue{12, 0, 14, 0x00}}));
    // Every request has found its answer, and with answers switched off the module has also left
    // its matching state.
    EXPECT_EQ(board.module->pendingRequestCount(), 0u);
    EXPECT_FALSE(board.module->isMatching());
    EXPECT_EQ(board.chip->statistics().protocolErrors, 0u) << board.chip->statistics().lastProtocolError;
}

TEST(Mirel2Model, TheModuleSettingsReachTheFpgaModulesRegistersAndActions)
{
    Mirel2Board board;
    board.module->powerOn();
    board.module->setBiasClkRate(1000000);
    board.module->setTimestamperTimeUnit(0.00001);
    board.module->resetAll();
    // The reset is requested last, so the test waits for its action before it looks at the
    // register writes that were issued earlier.
    ASSERT_TRUE(eventually([&] { return board.chip->actions().size() == 1; }));
    // An ordered comparison: a missing, additional or swapped register write fails it.
    EXPECT_EQ(board.chip->moduleRegisterWrites(),
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 31}, {32, 0}, {33, 24}, {80, 0}, {81, 500}}));
    EXPECT_EQ(board.chip->actions(), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(board.chip->statistics().routePackets, 1u);
}

TEST(Mirel2Model, ApplyingAConfigurationIsOneWriteOfTheDevicePastTheSinkNode)
{
    ModelOnDouble m;
    m.model->applyConfiguration(MirelConfiguration{});
    // Looked up without waiting, so the write has to be complete when applyConfiguration returns;
    // handing the events to the worker for a later turn would not satisfy this.
    const auto writes = m.device->writtenBatches();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], mirelConfigurationToEvent(MirelConfiguration{}));

    MirelConfiguration invalid;
    invalid.dvs_layer.destinations[0].layer = 9;
    EXPECT_THROW(m.model->applyConfiguration(invalid), std::runtime_error);
    // Still the one batch from the valid configuration: the rejected one added nothing, not even a
    // valid part of itself.
    EXPECT_EQ(m.device->writtenBatches().size(), 1u);
}

TEST(Mirel2Model, ATurnThatThrowsIsLoggedAndTheWorkerGoesOn)
{
    ModelOnDouble m;
    {
        // The worker is already running and may be inside write, hence the lock.
        std::lock_guard lock(m.device->mutex);
        m.device->throwsLeft = 1;
    }
    InputProducer producer;
    ASSERT_TRUE(producer.addDestination(m.model->getSinkNode().getInputChannel()));
    producer.write({RouterEvent{0, 0, 0, 1}}); // the write of this one throws
    // Waiting here makes sure the first batch has met the failure before the second is pushed, so
    // the two cannot share a turn.
    ASSERT_TRUE(eventually([&] { return m.model->failedTurns() == 1; }));
    producer.write({RouterEvent{0, 0, 0, 2}});
    ASSERT_TRUE(eventually([&] { return m.device->writtenBatches().size() == 1; }));
    // The batch whose write threw is not tried again; the recorded list starts with the second
    // one.
    EXPECT_EQ(m.device->writtenBatches()[0], (std::vector<InputEvent>{RouterEvent{0, 0, 0, 2}}));
}

TEST(Mirel2Model, AnIdleWorkerWritesNothingAndForwardsOnlyWhatTheDeviceHasRead)
{
    ModelOnDouble m;
    auto buffer = bufferOf(*m.model);
    // Sampled after the buffer is wired, so the three turns awaited next all run with a
    // destination that could receive something.
    const auto turns = m.model->workerTurns();
    ASSERT_TRUE(eventually([&] { return m.model->workerTurns() >= turns + 3; }));
    EXPECT_TRUE(m.device->writtenBatches().empty());
    EXPECT_TRUE(buffer->getEvents().empty()); // empty reads are forwarded nowhere
    {
        std::lock_guard lock(m.device->mutex);
        m.device->outputs.push_back({Spike{1, 2, 3, 4, 5}});
    }
    EXPECT_EQ(take(*buffer, 1), (std::vector<OutputEvent>{Spike{1, 2, 3, 4, 5}}));
}

TEST(Mirel2Model, DestroyingTheModelWhileBatchesArriveStopsTheWorker)
{
    auto m = std::make_unique<ModelOnDouble>();
    InputProducer producer;
    ASSERT_TRUE(producer.addDestination(m->model->getSinkNode().getInputChannel()));
    // Atomic because the feeder reads it while this thread clears it.
    std::atomic<bool> producing{true};
    std::thread feeder([&] {
        while (producing) producer.write({RouterEvent{0, 0, 0, 1}});
    });
    // Ensures that batches are flowing through the worker before the model is destroyed. This is
    // also the last use of device, which ends with the model.
    ASSERT_TRUE(eventually([&] { return !m->device->writtenBatches().empty(); }));
    // The flag is cleared after this line, so the feeder keeps pushing during the destruction,
    // which is the overlap under test.
    m->model.reset(); // joins the worker; the sink's channel goes with it
    producing = false;
    // The feeder refers to producer and producing on this stack frame, so it has to end before
    // they do.
    feeder.join();
}

TEST(Mirel2Model, TheReflectedMethodsKeepTheirWireIndices)
{
    // The position in the table is the index: read is 0 and get_sink_node is 4. Inserting or
    // reordering a method would renumber those behind it.
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaFunctionHolder<mirel2::Mirel2Model>::memberFuncs,
                     [&](const auto& row) { names.emplace_back(row.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"read", "write", "apply_configuration", "get_source_node",
                                               "get_sink_node"}));
}

TEST(Mirel2Chip, ABoardPluggedInAsAMirel2DevKitHasItsChipAtModule2AndItsHandle)
{
    // Id 4 is the dev kit, and 0x7E is the counter-example with the same USB ids, which shows that
    // the chip-set id decides.
    for (const int chipSetId : {4, 0x7E}) {
        const auto plugged = emulation::plugFx3Board(0x04B4, 0x5BC2, "PLUGGED", chipSetId);
        // The cast gives null both when module 2 is absent and when it is another kind of module,
        // so one check covers both.
        const auto chip = std::dynamic_pointer_cast<Chip>(plugged.board()->gpif().module(2));
        EXPECT_EQ(chip != nullptr, chipSetId == 4) << "chip-set id " << chipSetId;
        if (chip) {
            const auto handle = std::dynamic_pointer_cast<mirel2::emulated::ChipHandle>(plugged.chip());
            ASSERT_NE(handle, nullptr);
            // Compares addresses: the handle must refer to the very chip installed on the board,
            // not to an equal one.
            EXPECT_EQ(&handle->chip(), chip.get());
        } else {
            EXPECT_THROW(plugged.chip(), std::invalid_argument);
        }
        // Unplugged in each round, so the second board does not meet the first one on the shared
        // bus.
        emulation::EmulatedBus::instance().unplug(*plugged.board());
    }
}

TEST(Mirel2Chip, WordsTheChipCannotTakeAreCountedAndTheNextRunIsParsed)
{
    auto board = std::make_shared<emulation::Fx3Board>(usb::VendorId(0x04B4), usb::ProductId(0x5BC2), "X", 4);
    auto chip = emulation::installChipModule<Chip>(emulation::gpifOf(board));
    emulation::GpifLink& link = board->gpif();
    // Packs each word as 3 bytes, lowest first: 0x40300 becomes 00 03 04. The chip is called
    // directly on this thread, so the checks need no waiting.
    const auto send = [&](std::vector<std::uint32_t> words) {
        std::vector<std::uint8_t> payload;
        for (auto w : words)
            for (int b = 0; b < 3; ++b) payload.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
        chip->receive(emulation::linkword::header(2, emulation::linkword::ExtendedFormat, payload.size(), 15),
                      payload, link);
    };
    // A data word with no command, a router run cut by a sync command, then a whole run.
    send({0x00184, 0x40300, 0xC0063});
    send({0x40300, 0x20805, 0xFF000, 0x184, 0xFC000});
    // One error for the stray data word and one for the cut run. The whole run in the second
    // packet adds none, and its event is the latest the chip holds.
    EXPECT_EQ(chip->statistics().protocolErrors, 2u);
    EXPECT_EQ(chip->inputEvents().back(), (InputEvent{RouterEvent{2, 5, 3, 4}}));
    // A payload that is not whole words, and a packet kind the chip does not take.
    chip->receive(emulation::linkword::header(2, emulation::linkword::ExtendedFormat, 4, 15),
                  std::vector<std::uint8_t>{1, 2, 3, 4}, link);
    chip->receive(emulation::linkword::header(2, emulation::linkword::RawFormat, 4),
                  std::vector<std::uint8_t>{1, 2, 3, 4}, link);
    // The counter is cumulative: the 2 from before, one for the payload of 4 bytes, which leaves a
    // byte over after one word, and one for the raw packet.
    EXPECT_EQ(chip->statistics().protocolErrors, 4u);
}
