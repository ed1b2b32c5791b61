// The board link over the FX3 endpoint of an emulated board: the whole road from the
// emulated FPGA through USB, the GPIF endpoints and the reader/writer to a module's
// queue, and back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedFx3.hpp"
#include "SequencePackets.hpp"
#include "boards/common/FxTreeTolvaneEndpoint.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

using namespace std::chrono_literals;
using testsupport::SequenceChecker;
using testsupport::PluggedFx3;

namespace {

// A board as the board classes put it together: device, endpoint, hub, reader/writer,
// and the queue of the module that sequence packets are for.
struct LinkedBoard {
    PluggedFx3 plugged;
    std::unique_ptr<fxtree::FxTreeDevice> fx3 = plugged.openFx3();
    boards::common::FxTreeTolvaneEndpoint endpoint{*fx3};
    tolvane::Tolvane hub;
    tolvane::PacketQueue moduleQueue;
    tolvane::TolvaneReaderWriter link{endpoint, hub.outgoingQueue(), hub.incomingQueue()};

    LinkedBoard()
    {
        auto toModule = [this](tolvane::PacketBufferPtr packet) { moduleQueue.enqueue(std::move(packet)); };
        link.getPacketDispatcher()->setDispatchEntryEv32(testsupport::SequenceModule, toModule);
        link.getPacketDispatcher()->setDispatchEntryRaw(testsupport::SequenceModule, toModule);
    }
    ~LinkedBoard() { link.stop(); }

    void send(std::uint32_t n)
    {
        const auto packet = testsupport::sequencePacket(n);
        auto buffer = tolvane::Tolvane::getEmptyPacketBuffer();
        buffer->header = packet.header;
        for (const auto byte : packet.payload) buffer->push_back(byte, 1);
        hub.sendPacket(std::move(buffer));
    }
};

using testsupport::ReceivedSequence;

TEST(LinkOverUsb, OneCycleReadsEightBlocksInOneTransferAndWritesWholeBlocks)
{
    LinkedBoard board;
    board.plugged.board->recordTransfers(true);
    board.link.singleShotReadWrite(); // brings the credit
    for (std::uint32_t n = 0; n < 5; ++n) board.send(n);
    board.link.singleShotReadWrite();
    const auto record = board.plugged.board->takeTransferRecord();
    ASSERT_EQ(record.size(), 3u);
    for (const auto i : {0, 1}) {
        EXPECT_EQ(record[i].endpoint, 0x81);
        EXPECT_EQ(record[i].length, 8192u);
    }
    EXPECT_EQ(record[2].endpoint, 0x01);
    EXPECT_EQ(record[2].length % 1024, 0u);
    EXPECT_EQ(record[2].result, static_cast<int>(record[2].length));
}

// 100,000 packets each way, of every length and both formats, arrive in order, whole,
// and counted exactly on both sides.
TEST(LinkOverUsb, CarriesAHundredThousandPacketsEachWayInOrder)
{
    constexpr std::uint32_t count = 100000;
    LinkedBoard board;
    auto checker = std::make_shared<SequenceChecker>();
    board.plugged.board->gpif().setModule(testsupport::SequenceModule, checker);
    board.plugged.board->gpif().setSource(testsupport::sequenceSource(0, count));
    for (std::uint32_t n = 0; n < count; ++n) board.send(n);
    board.link.start();

    ReceivedSequence received;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            received.drain(board.moduleQueue);
            return received.next == count && checker->received() == count;
        },
        120s))
        << "host received " << received.next << ", board received " << checker->received();
    board.link.stop();
    received.drain(board.moduleQueue);

    EXPECT_EQ(received.next, count);
    EXPECT_EQ(received.bad, 0u);
    EXPECT_EQ(checker->bad, 0u);
    const auto link = board.link.statistics();
    EXPECT_EQ(link.packetsReceived, count);
    EXPECT_EQ(link.packetsSent, count);
    EXPECT_EQ(link.incompletePackets + link.packetsDropped + link.failedReads + link.failedWrites, 0u);
    const auto gpif = board.plugged.board->gpif().statistics();
    EXPECT_EQ(gpif.packetsFromHost, count);
    EXPECT_EQ(gpif.refusedWrites, 0u) << gpif.lastRefusal;
    EXPECT_EQ(board.plugged.board->gpif().wordsQueuedToHost(), 0u);
}

// A read cut short loses what the board sent after its first half: the host drops the
// packet it cut and goes on with the next whole one.
TEST(LinkOverUsb, AfterAShortReadTheLinkGoesOnWithTheNextWholePacket)
{
    constexpr std::uint32_t count = 3000;
    LinkedBoard board;
    board.plugged.board->setFault({emulation::TransferKind::bulk, 0x81, -1, emulation::Fault::shortTransfer, 3, 1});
    board.plugged.board->gpif().setSource(testsupport::sequenceSource(0, count));
    board.link.start();
    ReceivedSequence received;
    ASSERT_TRUE(testsupport::eventually([&] {
        received.drain(board.moduleQueue, true);
        return !received.numbers.empty() && received.numbers.back() == count - 1;
    }));
    board.link.stop();
    EXPECT_EQ(received.bad, 0u) << "a packet was decoded from bytes the board did not send";
    EXPECT_TRUE(std::is_sorted(received.numbers.begin(), received.numbers.end()));
    EXPECT_EQ(std::adjacent_find(received.numbers.begin(), received.numbers.end()), received.numbers.end());
    EXPECT_LT(received.numbers.size(), count);
    EXPECT_GT(received.numbers.size(), count - 300);
}

TEST(LinkOverUsb, TheLinkOfASilentBoardStopsWithoutWaitingForItsTimeOut)
{
    LinkedBoard board;
    board.plugged.board->setFault({emulation::TransferKind::bulk, 0x81, -1, emulation::Fault::silence});
    board.link.setTransferTimeout(std::chrono::minutes(10));
    board.link.start();
    ASSERT_TRUE(testsupport::eventually([&] { return board.plugged.board->transfersInFlight() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    board.link.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    EXPECT_FALSE(board.link.isRunning());
    // The link's stop leaves the board's vendor requests alone.
    EXPECT_EQ(board.fx3->getDaughterBoardChipSetId(), 0x7E);
}

TEST(LinkOverUsb, ASilentBoardsReadsEndAtTheirTimeOut)
{
    LinkedBoard board;
    board.plugged.board->setFault({emulation::TransferKind::bulk, 0x81, -1, emulation::Fault::silence});
    board.link.setTransferTimeout(20ms);
    const auto start = std::chrono::steady_clock::now();
    board.link.singleShotReadWrite();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_EQ(board.link.statistics().blocksReceived, 0u);
}

// Pulling the board out while packets stream: the link reports failed reads instead of
// data, decodes nothing it did not receive, stops when told, and the board is gone.
TEST(LinkOverUsb, UnpluggingWhileTheLinkRunsEndsItCleanly)
{
    auto board = std::make_unique<LinkedBoard>();
    const auto bus = board->plugged.board->busNumber();
    const auto address = board->plugged.board->deviceAddress();
    board->plugged.board->gpif().setSource(testsupport::sequenceSource(0, 1u << 30));
    board->link.start();
    ReceivedSequence received;
    ASSERT_TRUE(testsupport::eventually([&] {
        received.drain(board->moduleQueue);
        return received.next > 1000;
    }));
    emulation::EmulatedBus::instance().unplug(*board->plugged.board);
    ASSERT_TRUE(testsupport::eventually([&] { return board->link.statistics().failedReads > 0; }));
    board->link.stop();
    received.drain(board->moduleQueue);
    EXPECT_EQ(received.bad, 0u);
    board.reset();

    try {
        usb::LibUSBDevice device(bus, address);
        ADD_FAILURE() << "an unplugged board opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Device not found");
    }
}

} // namespace
