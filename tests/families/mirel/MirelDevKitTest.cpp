// The mirel dev kit on an emulated 0x5BC1 FX3 board (the chip of the mirel design at
// module 2 beside the board's I2C master, cluster and ATIS modules): what the kit sends
// as it opens, where each module's packets go, its wrapper's FPGA and endpoint calls,
// and its teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BoardWrites.hpp"
#include "EmulatedFx3.hpp"
#include "InboxFlood.hpp"
#include "emulation/FpgaModule.hpp"
#include "emulation/Fx3Board.hpp"
#include "graph/BufferSinkNode.hpp"
#include "mirel/MirelDevKit.hpp"
#include "mirel/MirelNodes.hpp"
#include "mirel/emulation/Chip.hpp"
#include "usb/LibUSBDevice.hpp"

using namespace std::chrono_literals;
using mirel::emulated::Chip;
using mirelDevKit::MirelDevKit;
using testsupport::eventually;
using testsupport::PluggedFx3;
namespace linkword = emulation::linkword;
namespace words = mirel::emulated::words;

namespace {

// Every packet the board's FPGA received, across its modules, in arrival order.
struct PacketLog {
    struct Entry {
        unsigned module;
        std::uint32_t format;
        std::vector<std::uint8_t> payload;
        bool operator==(const Entry&) const = default;
    };
    mutable std::mutex mutex;
    std::vector<Entry> entries;

    std::vector<Entry> once(std::size_t n) const
    {
        EXPECT_TRUE(eventually([&] {
            std::lock_guard guard(mutex);
            return entries.size() >= n;
        }));
        std::lock_guard guard(mutex);
        return entries;
    }
};

// Logs a module's packets, then hands them to the module.
class Recorder : public emulation::FpgaModule {
public:
    Recorder(unsigned id, std::shared_ptr<emulation::FpgaModule> inner, std::shared_ptr<PacketLog> log)
        : id_(id), inner_(std::move(inner)), log_(std::move(log))
    {
    }
    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, emulation::GpifLink& link) override
    {
        {
            std::lock_guard guard(log_->mutex);
            log_->entries.push_back({id_, linkword::format(header), {payload.begin(), payload.end()}});
        }
        inner_->receive(header, payload, link);
    }

private:
    unsigned id_;
    std::shared_ptr<emulation::FpgaModule> inner_;
    std::shared_ptr<PacketLog> log_;
};

constexpr MirelDevKit::BringUpWaits noWaits{0ms, 0ms, 0ms, 0ms};

// An emulated dev kit on the emulated bus: its FX3 board with the chip at module 2.
struct EmulatedKit {
    PluggedFx3 plugged{"MIREL-KIT", 0x7E, Chip::ProductId};
    std::shared_ptr<Chip> chip = emulation::installChipModule<Chip>(emulation::gpifOf(plugged.board));

    device::DeviceInfo info() const
    {
        return {plugged.board->serialNumber(), plugged.board->busNumber(), plugged.board->deviceAddress(), 0,
                mirelDevKit::DEV_KIT_NAME};
    }
    // Logs modules 1 to 4 from now on.
    std::shared_ptr<PacketLog> record() const
    {
        auto log = std::make_shared<PacketLog>();
        auto& gpif = plugged.board->gpif();
        for (unsigned id = 1; id <= 4; ++id) gpif.setModule(id, std::make_shared<Recorder>(id, gpif.module(id), log));
        return log;
    }
};

std::vector<std::uint8_t> le16(std::initializer_list<std::uint16_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (const auto v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

} // namespace

// The modules' set-up packets in the order they are built, then the chip's bring-up.
TEST(MirelDevKit, SendsItsSetUpAndTheChipsBringUpInOrder)
{
    EmulatedKit emulated;
    const auto log = emulated.record();
    MirelDevKit kit(emulated.info(), noWaits);
    using E = PacketLog::Entry;
    const std::vector<E> expected{
        {2, linkword::RouteFormat, le16({64})},
        {1, linkword::RouteFormat, {}}, // compared by module and kind only: the master's own route
        {3, linkword::RouteFormat, le16({64})},
        {4, linkword::RouteFormat, le16({64, 257})},
        {2, linkword::RegisterPairFormat, le16({9, 31})},
        {2, linkword::RegisterPairFormat, le16({9, 0})},
        {2, linkword::RegisterPairFormat, le16({2, 15})},
        {2, linkword::ExtendedFormat, le16({5})},
        {2, linkword::ExtendedFormat, le16({2})},
    };
    auto got = log->once(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    got[1].payload.clear();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(emulated.chip->actions(), (std::vector<std::uint16_t>{5, 2}));
}

// Each module's packets reach only its own reader: the chip's the model, the cluster's
// and the ATIS module's their own queues, module 1's replies the I2C master's slaves.
TEST(MirelDevKit, RoutesEachModulesPacketsToItsOwnReader)
{
    EmulatedKit emulated;
    MirelDevKit kit(emulated.info(), noWaits);
    mirel::nodes::Nodes::Buffer buffer;
    ASSERT_TRUE(kit.getModel().getSourceNode().addDestination(buffer.getInputChannel()));

    tolvane::PacketQueue replies;
    kit.getI2cMaster().getLinkDispatcher().setDispatchEntry(
        emulation::Ina226Addresses[0], [&](tolvane::PacketBufferPtr p) { replies.enqueue(std::move(p)); });
    kit.getI2cMaster().issueRead(static_cast<int>(emulation::Ina226Addresses[0]), 2, 7);

    const std::vector<std::uint64_t> cluster{(std::uint64_t{99} << 32) | (3u << 27) | (5u << 10) | 6u,
                                             (std::uint64_t{100} << 32) | (4u << 27) | (7u << 10) | 8u};
    const std::vector<std::uint64_t> atis{1u | (10u << 1), (20u << 1)};
    emulated.plugged.board->clusterMonitor().emit(cluster);
    emulated.plugged.board->atisMonitor().emit(atis);
    emulated.chip->emitWords(std::vector<std::uint64_t>{words::spike(1, 2, 3, 4, 5)}, Chip::OutputWordBytes);

    std::vector<tolvane::modules::events::ClusterEvent> clusterEvents;
    std::vector<tolvane::modules::events::AtisEvent> atisEvents;
    ASSERT_TRUE(eventually([&] {
        for (auto& e : kit.getCluster().read()) clusterEvents.push_back(e);
        for (auto& e : kit.getAtisModule().read()) atisEvents.push_back(e);
        return clusterEvents.size() >= 2 && atisEvents.size() >= 2 && replies.size() >= 1;
    }));
    EXPECT_EQ(clusterEvents, (std::vector{tolvane::modules::events::decodeClusterEvent(cluster[0]),
                                          tolvane::modules::events::decodeClusterEvent(cluster[1])}));
    EXPECT_EQ(atisEvents, (std::vector{tolvane::modules::events::decodeAtisEvent(1u | (10u << 1)),
                                       tolvane::modules::events::decodeAtisEvent(20u << 1)}));
    EXPECT_EQ(kit.getCluster().discardedPackets(), 0u);
    EXPECT_EQ(kit.getAtisModule().discardedPackets(), 0u);

    const auto events = buffer.getNEvents(1, 30s, {});
    ASSERT_EQ(events.size(), 1u);
    const auto* spike = std::get_if<mirel::event::Spike>(&events[0]);
    ASSERT_NE(spike, nullptr);
    EXPECT_EQ(spike->layer, 1);
    EXPECT_EQ(spike->feature, 2);
}

TEST(MirelDevKit, StartAndStopOfTheLinkAreIdempotentAndStepping)
{
    EmulatedKit emulated;
    MirelDevKit kit(emulated.info(), noWaits);
    kit.startReaderWriter();
    EXPECT_TRUE(kit.getReaderWriter().isRunning());
    EXPECT_THROW(kit.readWrite(), std::runtime_error);
    EXPECT_THROW(kit.getBoardWrapper().readTolvaneEndpoint(1), std::runtime_error);
    EXPECT_THROW(kit.getBoardWrapper().writeTolvaneEndpoint({1, 2}), std::runtime_error);
    kit.stopReaderWriter();
    kit.stopReaderWriter();
    EXPECT_FALSE(kit.getReaderWriter().isRunning());

    // Stepped by hand, a register write reaches the chip.
    const auto before = emulated.chip->statistics().registerWrites;
    kit.getIoModule().writeConfig(3, 4);
    ASSERT_TRUE(eventually([&] {
        kit.readWrite();
        return emulated.chip->statistics().registerWrites > before;
    }));
    EXPECT_EQ(emulated.chip->moduleRegisterWrites().back(), (std::pair<std::uint16_t, std::uint16_t>{3, 4}));
}

// The wrapper on a stopped link: the LED sends nothing; a block read is exactly its
// blocks, zero past what the board delivered; a write the board refuses throws.
TEST(MirelDevKit, TheWrappersCallsOnAStoppedLink)
{
    EmulatedKit emulated;
    MirelDevKit kit(emulated.info(), noWaits);
    kit.stopReaderWriter();
    auto& wrapper = kit.getBoardWrapper();

    emulated.plugged.board->recordTransfers(true);
    wrapper.setFx3Led(true);
    wrapper.setFx3Led(false);
    EXPECT_TRUE(emulated.plugged.board->takeTransferRecord().empty());

    emulated.chip->emitWords(std::vector<std::uint64_t>{words::spike(1, 2, 3, 4, 5)}, Chip::OutputWordBytes);
    const auto bytes = wrapper.readTolvaneEndpoint(8);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_TRUE(std::any_of(bytes.begin() + 4, bytes.begin() + 16, [](auto b) { return b != 0; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 1024, bytes.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(wrapper.readTolvaneEndpoint(0).empty());
    EXPECT_THROW(wrapper.readTolvaneEndpoint(-1), std::invalid_argument);
    EXPECT_THROW(wrapper.readTolvaneEndpoint(1025), std::invalid_argument);

    emulated.plugged.board->setFault({emulation::TransferKind::bulk, 0x01, -1, emulation::Fault::failure, 0, -1});
    EXPECT_THROW(wrapper.writeTolvaneEndpoint(std::vector<std::uint8_t>(1024, 0)), std::runtime_error);
    emulated.plugged.board->clearFaults();

    wrapper.programFpgaFromFlash(3, 9);
    EXPECT_EQ(emulated.plugged.board->fpga().loadsFromFlash, 1u);
    EXPECT_EQ(emulated.plugged.board->fpga().lastFlashLoadWords, (std::array<std::uint32_t, 2>{3, 9 + 5})) << "the FX3 request adds 5 to the second";
}

// Destroyed right after it opened, the kit stops its threads and lets the device go.
TEST(MirelDevKit, DestroyedRightAfterOpeningLetsTheDeviceGo)
{
    EmulatedKit emulated;
    for (int round = 0; round < 3; ++round) {
        auto kit = std::make_unique<MirelDevKit>(emulated.info(), noWaits);
        EXPECT_TRUE(kit->getReaderWriter().isRunning());
        kit.reset();
        EXPECT_FALSE(emulated.plugged.board->claimed());
    }
}

// The chip module's and the monitor modules' register and action calls, with the link
// stopped and after an unplug: they wait for the link, and then they raise.
TEST(MirelDevKit, ModuleWritesWaitForAStoppedLinkAndRaiseAfterAnUnplug)
{
    EmulatedKit emulated;
    MirelDevKit kit(emulated.info(), noWaits);
    auto& module = kit.getIoModule();
    const auto writes = testsupport::designModuleWrites<mirelDevKit::TolvaneModule>();
    const auto monitors = testsupport::monitorModuleWrites<MirelDevKit>();
    testsupport::expectEachWaitsForTheLink(kit, module, writes);
    testsupport::expectEachWaitsForTheLink(kit, kit, monitors);

    emulation::EmulatedBus::instance().unplug(*emulated.plugged.board);
    testsupport::expectEachUndelivered(module, writes);
    testsupport::expectEachUndelivered(kit, monitors);
}

// A write the board did not take in time (it announces no room) is withdrawn when its
// call gives up: once the board takes writes again, the call tried again acts once.
TEST(MirelDevKit, AWriteThatTimedOutIsWithdrawnSoTheCallTriedAgainActsOnce)
{
    EmulatedKit emulated;
    MirelDevKit kit(emulated.info(), noWaits);
    kit.stopReaderWriter();
    kit.readerWriter().setTransferTimeout(20ms); // a writer waits three of them
    kit.startReaderWriter();
    auto& gpif = emulated.plugged.board->gpif();
    gpif.setCreditWords(0);
    const auto reads = gpif.statistics().reads;
    ASSERT_TRUE(eventually([&] { return gpif.statistics().reads >= reads + 2; }));
    ASSERT_EQ(kit.readerWriter().writeCredit(), 0u);
    const auto resets = [&] {
        const auto actions = emulated.chip->actions();
        return std::count(actions.begin(), actions.end(), chip::mireldesign::action::assertReset);
    };
    auto& module = kit.getIoModule();
    try {
        module.assertReset();
        ADD_FAILURE() << "returned while the board took nothing";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("The assert_reset call to module 2 did not reach the board: the link "
                                             "sent nothing in time"),
                  0u)
            << e.what();
    }
    // The board takes writes again; the link waits as long as it usually does, which a
    // loaded machine keeps.
    kit.stopReaderWriter();
    kit.readerWriter().setTransferTimeout(tolvane::TolvaneReaderWriter::defaultTransferTimeout);
    kit.startReaderWriter();
    gpif.setCreditWords(emulation::GpifLink::DefaultCreditWords);
    module.assertReset();
    EXPECT_EQ(resets(), 1) << "the reset was pulsed once";
    EXPECT_EQ(kit.getLinkStatistics().packetsLost, 1u) << "the packet the call withdrew, and nothing since";
}

// A board that refuses the link's writes fails the opening; nothing is left claimed.
TEST(MirelDevKit, AnOpeningWhosePacketsDoNotArriveFails)
{
    EmulatedKit emulated;
    emulated.plugged.board->setFault({emulation::TransferKind::bulk, 0x01, -1, emulation::Fault::failure, 0, -1});
    EXPECT_THROW(MirelDevKit(emulated.info(), noWaits), std::runtime_error);
    EXPECT_FALSE(emulated.plugged.board->claimed());
}

// Past the inbox in full packets and in packets of random sizes: every word the chip sent
// is counted or dropped where a client reads it, in words.
TEST(MirelDevKit, AFloodInPacketsOfAnySizeIsCountedOrDroppedWordForWord)
{
    std::vector<std::uint64_t> script(1024);
    for (std::uint32_t i = 0; i < script.size(); ++i)
        script[i] = words::spike(static_cast<std::uint8_t>(i % 8), static_cast<std::uint16_t>(i),
                                 static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(3 * i % 64), i);
    for (const auto& seed : testsupport::fullAndRandomPackets) {
        EmulatedKit emulated;
        MirelDevKit kit(emulated.info(), noWaits);
        testsupport::floodPastTheInbox(*emulated.chip, kit.getModel(), kit.getIoModule(),
                                       [&] { return kit.getLinkStatistics(); }, script, seed);
    }
}
