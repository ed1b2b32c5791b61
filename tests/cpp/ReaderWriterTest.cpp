// The board link's reader/writer against a scripted endpoint: block parsing and
// reassembly, the write credit and packing, failures of the endpoint, hostile link
// data, and the link thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.hpp"
#include "PacketPool.hpp"
#include "tolvane/ReceivedQueue.hpp"

using namespace linktest;
using tolvane::LinkStatistics;
using tolvane::PktFmt;
using tolvane::Tolvane;
using tolvane::TransferStatus;

namespace {

struct Link : ::testing::Test, LinkRig {
    std::vector<Words> sentPackets; // what the board was sent, in order, split by packet

    void step(int cycles = 1)
    {
        for (int i = 0; i < cycles; ++i) readerWriter.singleShotReadWrite();
    }
    // The words of every write, which must each be whole blocks.
    std::vector<Words> writes()
    {
        std::vector<Words> out;
        for (const auto& w : endpoint.takeWrites()) {
            EXPECT_EQ(w.size() % tolvane::blockBytes, 0u) << "a write of " << w.size() << " bytes";
            out.push_back(wordsOf(w));
        }
        return out;
    }
    void queue(std::size_t payloadBytes, std::uint32_t seed)
    {
        auto p = outgoing(2, payloadBytes, seed);
        sentPackets.push_back(wireWords(*p));
        hub.sendPacket(std::move(p));
    }
};

// The packets of one write: back to back from word 0, then zeros to the end.
void expectWrite(const Words& write, const std::vector<Words>& packets)
{
    Words expected;
    for (const auto& p : packets) expected.insert(expected.end(), p.begin(), p.end());
    ASSERT_LE(expected.size(), write.size());
    EXPECT_EQ(Words(write.begin(), write.begin() + expected.size()), expected);
    EXPECT_EQ(write.size(), (expected.size() + 255) / 256 * 256) << "the smallest whole number of blocks";
    for (std::size_t i = expected.size(); i < write.size(); ++i) ASSERT_EQ(write[i], 0u) << "word " << i;
}

std::vector<Words> randomPackets(std::mt19937& rng, std::size_t n)
{
    std::uniform_int_distribution<int> bytes(1, 256), module(2, 3), ext(0, 1);
    std::vector<Words> packets;
    for (std::size_t i = 0; i < n; ++i)
        packets.push_back(packet(std::uint8_t(module(rng)), ext(rng) ? PktFmt::extended : PktFmt::raw,
                                 std::size_t(bytes(rng)), std::uint32_t(i), std::uint8_t(i)));
    return packets;
}

} // namespace

TEST_F(Link, PacketStraddlingTwoBlocksIsCompletedFromTheNextBlock)
{
    // Three full packets and a 24-word one fill words 1-219; the 65-word packet at
    // word 220 ends at word 29 of the next block, where the next packet starts at 30.
    const std::vector<Words> packets = {
        packet(2, PktFmt::raw, 256, 1),      packet(2, PktFmt::raw, 256, 2),        packet(3, PktFmt::extended, 253, 3, 8),
        packet(2, PktFmt::raw, 92, 4),       packet(3, PktFmt::extended, 256, 5, 13), packet(2, PktFmt::raw, 5, 6),
    };
    const auto blocks = frame(packets, 7);
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(blocks[0][220], packets[4][0]);
    ASSERT_EQ(blocks[1][30], packets[5][0]);

    endpoint.pushBlocks(blocks);
    step();
    EXPECT_EQ(modules.packets(), packets);
    const LinkStatistics s = readerWriter.statistics();
    EXPECT_EQ(s.packetsReceived, 6u);
    EXPECT_EQ(s.blocksReceived, 2u);
    EXPECT_EQ(s.incompletePackets, 0u);
    EXPECT_EQ(readerWriter.writeCredit(), 7u);
}

TEST_F(Link, PacketStraddlingTwoReadsIsReassembled)
{
    // 30 full packets and a 54-word one fill the first 7 blocks and words 1-219 of the
    // eighth, the last block of the first read; the 65-word packet at word 220 ends in
    // the first block of the second read.
    std::vector<Words> packets;
    for (std::uint32_t i = 0; i < 30; ++i) packets.push_back(packet(2, PktFmt::raw, 256, i));
    packets.push_back(packet(3, PktFmt::raw, 212, 30));
    packets.push_back(packet(3, PktFmt::extended, 255, 31, 9));
    packets.push_back(packet(2, PktFmt::raw, 12, 32));
    const auto blocks = frame(packets, 1);
    ASSERT_EQ(blocks.size(), 9u);
    ASSERT_EQ(blocks[7][220], packets[31][0]);
    ASSERT_EQ(blocks[8][30], packets[32][0]);

    endpoint.pushBlocks({blocks.begin(), blocks.begin() + 8});
    // Reads that bring nothing in between change nothing.
    readerWriter.setTransferTimeout(std::chrono::milliseconds(1));
    endpoint.pushSilent();
    endpoint.pushFailed();
    endpoint.pushBlocks({blocks[8]});
    step(3);
    EXPECT_EQ(modules.packets().size(), 31u) << "the straddling packet waits for the next read";
    step();
    EXPECT_EQ(modules.packets(), packets);
    EXPECT_EQ(readerWriter.statistics().incompletePackets, 0u);
}

TEST_F(Link, RandomStreamReadEightBlocksAtATimeArrivesExactly)
{
    std::mt19937 rng(20240611);
    const auto packets = randomPackets(rng, 1500);
    const auto blocks = frame(packets, 0);
    for (std::size_t b = 0; b < blocks.size(); b += tolvane::TolvaneReaderWriter::readBlocks)
        endpoint.pushBlocks({blocks.begin() + b,
                             blocks.begin() + std::min(blocks.size(), b + tolvane::TolvaneReaderWriter::readBlocks)});
    while (endpoint.scriptLeft() > 0) step();
    EXPECT_EQ(modules.packets(), packets);
    const LinkStatistics s = readerWriter.statistics();
    EXPECT_EQ(s.packetsReceived, packets.size());
    EXPECT_EQ(s.blocksReceived, blocks.size());
    EXPECT_EQ(s.packetsDropped + s.incompletePackets + s.partialBlocks + s.failedReads, 0u);
}

// Every payload size, for a queue entry, a handler entry and a module without one,
// interleaved: each packet arrives word for word where its module and format send it,
// in order, and the rest is dropped and counted.
TEST_F(Link, EveryPacketSizeReachesItsQueueOrHandlerWordForWord)
{
    tolvane::PacketQueue queued;
    readerWriter.getPacketDispatcher()->setDispatchQueue(4, queued);
    std::vector<Words> packets, toQueue, toHandler;
    std::size_t unrouted = 0, unroutedBytes = 0;
    for (std::size_t bytes = 1; bytes <= tolvane::maxPayloadBytes; ++bytes) {
        const auto seed = static_cast<std::uint32_t>(bytes);
        const PktFmt format = bytes % 2 ? PktFmt::raw : PktFmt::extended;
        toQueue.push_back(packet(4, format, bytes, seed));
        toHandler.push_back(packet(3, format, bytes, seed + 1000));
        packets.push_back(toQueue.back());
        packets.push_back(toHandler.back());
        if (bytes % 5 == 0) {
            packets.push_back(packet(9, PktFmt::raw, bytes, seed)); // no module there
            ++unrouted;
            unroutedBytes += bytes;
        }
    }
    const auto blocks = frame(packets, 0);
    for (std::size_t b = 0; b < blocks.size(); b += tolvane::TolvaneReaderWriter::readBlocks)
        endpoint.pushBlocks({blocks.begin() + b,
                             blocks.begin() + std::min(blocks.size(), b + tolvane::TolvaneReaderWriter::readBlocks)});
    while (endpoint.scriptLeft() > 0) step();

    std::vector<Words> fromQueue;
    for (const auto& p : queued.takeWaiting()) fromQueue.push_back(wireWords(*p));
    EXPECT_EQ(fromQueue, toQueue);
    EXPECT_EQ(modules.packets(), toHandler);
    const LinkStatistics s = readerWriter.statistics();
    EXPECT_EQ(s.packetsReceived, toQueue.size() + toHandler.size());
    EXPECT_EQ(s.packetsDropped, unrouted);
    EXPECT_EQ(s.bytesDropped, unroutedBytes);
    EXPECT_EQ(s.incompletePackets + s.partialBlocks + s.failedReads, 0u);
}

TEST_F(Link, BlockWithoutPacketsStillSetsTheCredit)
{
    endpoint.pushBlocks({block(77)});
    step();
    EXPECT_EQ(readerWriter.writeCredit(), 77u);
    // Every block that arrives replaces it, the last one counting.
    endpoint.pushBlocks({block(5, packet(2, PktFmt::raw, 4, 1)), block(0), block(33)});
    step();
    EXPECT_EQ(readerWriter.writeCredit(), 33u);
    EXPECT_EQ(modules.packets().size(), 1u);
    endpoint.pushBlocks({block(0)});
    step();
    EXPECT_EQ(readerWriter.writeCredit(), 0u);
}

TEST_F(Link, CreditOf300WritesFourOfFivePacketsInTwoBlocks)
{
    for (std::uint32_t i = 0; i < 5; ++i) queue(256, i); // 65 words each
    endpoint.pushBlocks({block(300)});
    step();
    auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size(), 512u) << "2048 bytes";
    expectWrite(w[0], {sentPackets.begin(), sentPackets.begin() + 4});
    EXPECT_EQ(readerWriter.writeCredit(), 40u);
    EXPECT_EQ(hub.outgoingQueue().size(), 1u);

    endpoint.pushBlocks({block(300)});
    step();
    w = writes();
    ASSERT_EQ(w.size(), 1u);
    expectWrite(w[0], {sentPackets[4]});
    EXPECT_EQ(readerWriter.statistics().packetsSent, 5u);
}

TEST_F(Link, CreditBeyondSixteenBlocksWritesSixteenBlocks)
{
    for (std::uint32_t i = 0; i < 70; ++i) queue(256, i);
    endpoint.pushBlocks({block(5000)});
    step();
    const auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size(), 16u * 256) << "16 blocks, the most one write carries";
    expectWrite(w[0], {sentPackets.begin(), sentPackets.begin() + 63}); // 63 x 65 = 4095 words
    EXPECT_EQ(hub.outgoingQueue().size(), 7u);
    EXPECT_EQ(readerWriter.statistics().creditsClamped, 1u);
}

TEST_F(Link, WritesKeepQueueOrderWithinTheCreditAndDropEmptyPackets)
{
    // No credit: nothing goes.
    queue(256, 1); // 65 words
    queue(4, 2);   // 2 words
    endpoint.pushBlocks({block(0)});
    step();
    EXPECT_TRUE(writes().empty());

    // A front packet larger than the credit holds back the small one behind it.
    endpoint.pushBlocks({block(10)});
    step();
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(hub.outgoingQueue().size(), 2u);

    endpoint.pushBlocks({block(100)});
    step();
    auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    expectWrite(w[0], sentPackets);
    EXPECT_EQ(readerWriter.writeCredit(), 33u);

    // Empty and overfull packets are taken off unsent.
    hub.outgoingQueue().enqueue(Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::action, PktFmt::raw));
    auto overfull = Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::action, PktFmt::raw);
    overfull->count = 300;
    hub.outgoingQueue().enqueue(std::move(overfull));
    sentPackets.clear();
    queue(3, 3);
    endpoint.pushBlocks({block(10)});
    step();
    w = writes();
    ASSERT_EQ(w.size(), 1u);
    expectWrite(w[0], sentPackets);
    EXPECT_EQ(readerWriter.statistics().outgoingDropped, 2u);
    EXPECT_TRUE(hub.outgoingQueue().empty());
}

TEST_F(Link, PacketsQueuedWithoutFinishingGoOutWithAMatchingHeader)
{
    auto p = Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::registerWrite, PktFmt::extended);
    p->push_back(0x0A0B0C0D0E, 5);
    hub.outgoingQueue().enqueue(std::move(p)); // not through sendPacket
    endpoint.pushBlocks({block(10)});
    step();
    const auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0][0], 0x03044204u);
    EXPECT_EQ(w[0][1], 0x0B0C0D0Eu);
    EXPECT_EQ(w[0][2], 0x0000000Au);
}

TEST_F(Link, FailedAndShortWritesAreCountedNotReportedAsSent)
{
    for (auto mode : {ScriptedEndpoint::WriteMode::fail, ScriptedEndpoint::WriteMode::takeHalf}) {
        const LinkStatistics before = readerWriter.statistics();
        endpoint.setWriteMode(mode);
        queue(8, 1);
        queue(8, 2);
        endpoint.pushBlocks({block(100)});
        step();
        EXPECT_EQ(writes().size(), 1u);
        const LinkStatistics s = readerWriter.statistics();
        EXPECT_EQ(s.writes - before.writes, 1u);
        EXPECT_EQ(s.failedWrites - before.failedWrites, 1u);
        EXPECT_EQ(s.packetsLost - before.packetsLost, 2u);
        EXPECT_EQ(s.packetsSent, 0u);
        EXPECT_EQ(s.bytesSent, 0u);
        EXPECT_TRUE(hub.outgoingQueue().empty()) << "lost packets are not queued again";
    }
    endpoint.setWriteMode(ScriptedEndpoint::WriteMode::accept);
    queue(8, 3);
    endpoint.pushBlocks({block(100)});
    step();
    const LinkStatistics s = readerWriter.statistics();
    EXPECT_EQ(s.packetsSent, 1u);
    EXPECT_EQ(s.bytesSent, 1024u);
    EXPECT_EQ(s.failedWrites, 2u);
}

TEST_F(Link, FailedOrSilentReadDispatchesNothingAndKeepsTheCredit)
{
    endpoint.pushBlocks({block(100)});
    step();
    queue(8, 1);
    endpoint.pushFailed();
    readerWriter.setTransferTimeout(std::chrono::milliseconds(1));
    endpoint.pushSilent();
    step(2);
    EXPECT_TRUE(modules.packets().empty());
    EXPECT_EQ(readerWriter.writeCredit(), 100u - 3u) << "kept, and used by the write after the failed read";
    const LinkStatistics s = readerWriter.statistics();
    EXPECT_EQ(s.reads, 3u);
    EXPECT_EQ(s.failedReads, 1u) << "a silent board is not a failure";
    EXPECT_EQ(s.blocksReceived, 1u);
    EXPECT_EQ(writes().size(), 1u);
}

TEST(LinkHostileData, IsDroppedAndCountedAndTheLinkGoesOnWithTheNextGoodPacket)
{
    const Words good = packet(2, PktFmt::raw, 8, 100);
    const Words good2 = packet(3, PktFmt::extended, 6, 101, 14);
    // A block whose last packet, 65 words long, starts at word 250: words 1-249 hold a
    // 3-word, three 61-word and a 63-word packet.
    const std::vector<Words> straddled = {good,
                                          packet(2, PktFmt::raw, 240, 103),
                                          packet(2, PktFmt::raw, 240, 104),
                                          packet(2, PktFmt::raw, 240, 105),
                                          packet(2, PktFmt::raw, 248, 106),
                                          packet(3, PktFmt::raw, 256, 107),
                                          good2};
    const auto straddledBlocks = frame(straddled, 10);
    // Eight blocks whose last packet starts at word 220 of the eighth.
    std::vector<Words> fullRead;
    for (std::uint32_t i = 0; i < 30; ++i) fullRead.push_back(packet(2, PktFmt::raw, 256, 200 + i));
    fullRead.push_back(packet(2, PktFmt::raw, 212, 230));
    fullRead.push_back(packet(3, PktFmt::raw, 256, 231));
    const auto fullReadBlocks = frame(fullRead, 10);

    struct Expected {
        std::uint64_t dropped = 0, droppedBytes = 0, incomplete = 0, incompleteBytes = 0, clamped = 0, partial = 0,
                      failedReads = 0;
    };
    struct Case {
        const char* what;
        std::function<void(ScriptedEndpoint&)> script;
        std::vector<Words> delivered; // before the good packet that follows
        Expected counts;
        std::optional<std::uint32_t> credit; // after the scripted reads
    };
    const std::vector<Case> cases = {
        {"payload lengths 253 to 256 bytes fill their 65 words exactly",
         [&](ScriptedEndpoint& e) {
             e.pushBlocks(frame({packet(2, PktFmt::raw, 253, 1), packet(3, PktFmt::extended, 254, 2, 7),
                                 packet(2, PktFmt::extended, 255, 3, 8), packet(3, PktFmt::raw, 256, 4), good2},
                                10));
         },
         {packet(2, PktFmt::raw, 253, 1), packet(3, PktFmt::extended, 254, 2, 7), packet(2, PktFmt::extended, 255, 3, 8),
          packet(3, PktFmt::raw, 256, 4), good2},
         {},
         10},
        {"module ids beyond the table",
         [&](ScriptedEndpoint& e) {
             e.pushBlocks(frame({packet(49, PktFmt::raw, 8, 1), good2, packet(50, PktFmt::raw, 256, 2),
                                 packet(63, PktFmt::extended, 3, 3, 14)},
                                10));
         },
         {good2},
         {.dropped = 3, .droppedBytes = 8 + 256 + 3},
         10},
        {"formats no module receives, and a module without handlers",
         [&](ScriptedEndpoint& e) {
             e.pushBlocks(frame({packet(2, PktFmt::route, 2, 1), packet(3, PktFmt::registerPairs, 4, 2), good2,
                                 packet(5, PktFmt::raw, 8, 3)},
                                10));
         },
         {good2},
         {.dropped = 3, .droppedBytes = 2 + 4 + 8},
         10},
        {"a credit word beyond 16 blocks",
         [&](ScriptedEndpoint& e) { e.pushBlocks({block(0xFFFFFFFF, good2)}); },
         {good2},
         {.clamped = 1},
         4096},
        {"a packet running past every block that arrived",
         [&](ScriptedEndpoint& e) { e.pushBlocks({straddledBlocks[0]}); },
         {straddled.begin(), straddled.begin() + 5},
         {.incomplete = 1, .incompleteBytes = 256},
         10},
        {"a packet running past the blocks of a failed read",
         [&](ScriptedEndpoint& e) {
             e.pushBlocks({fullReadBlocks.begin(), fullReadBlocks.begin() + 8}, TransferStatus::failed);
         },
         {fullRead.begin(), fullRead.begin() + 31},
         {.incomplete = 1, .incompleteBytes = 256, .failedReads = 1},
         10},
        {"a piece of a block after the whole ones",
         [&](ScriptedEndpoint& e) {
             Bytes bytes = bytesOf(block(10, good2));
             const Bytes piece = bytesOf(packet(2, PktFmt::raw, 256, 9));
             bytes.insert(bytes.end(), piece.begin(), piece.begin() + 100);
             e.pushBytes(bytes);
         },
         {good2},
         {.partial = 1},
         10},
        {"an endpoint reporting more bytes than its buffer holds",
         [&](ScriptedEndpoint& e) {
             e.pushRead({bytesOf(block(10, good2)), TransferStatus::completed, false, std::size_t(1) << 20});
         },
         {},
         {.failedReads = 1},
         std::nullopt},
    };
    ASSERT_EQ(straddledBlocks[0][250], straddled[5][0]);
    ASSERT_EQ(fullReadBlocks[7][220], fullRead[31][0]);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkRig rig;
        c.script(rig.endpoint);
        while (rig.endpoint.scriptLeft() > 0) rig.readerWriter.singleShotReadWrite();
        if (c.credit) {
            EXPECT_EQ(rig.readerWriter.writeCredit(), *c.credit);
        }
        EXPECT_EQ(rig.modules.takeAll(), c.delivered);
        const LinkStatistics s = rig.readerWriter.statistics();
        EXPECT_EQ(s.packetsDropped, c.counts.dropped);
        EXPECT_EQ(s.bytesDropped, c.counts.droppedBytes);
        EXPECT_EQ(s.incompletePackets, c.counts.incomplete);
        EXPECT_EQ(s.incompleteBytes, c.counts.incompleteBytes);
        EXPECT_EQ(s.creditsClamped, c.counts.clamped);
        EXPECT_EQ(s.partialBlocks, c.counts.partial);
        EXPECT_EQ(s.failedReads, c.counts.failedReads);

        // The next good read is parsed from its first packet.
        rig.endpoint.pushBlocks({block(12, concat({good, good2}))});
        rig.readerWriter.singleShotReadWrite();
        EXPECT_EQ(rig.modules.takeAll(), (std::vector<Words>{good, good2}));
        EXPECT_EQ(rig.readerWriter.writeCredit(), 12u);
    }
}

TEST_F(Link, DispatcherCannotBeReplacedWhileTheThreadRuns)
{
    auto original = readerWriter.getPacketDispatcher();
    auto other = std::make_shared<tolvane::PacketDispatcher>();
    readerWriter.start();
    EXPECT_TRUE(readerWriter.isRunning());
    EXPECT_FALSE(readerWriter.setPacketDispatcher(other));
    EXPECT_EQ(readerWriter.getPacketDispatcher(), original);
    endpoint.pushBlocks({block(1, packet(2, PktFmt::raw, 4, 1))});
    ASSERT_TRUE(modules.waitFor(1)) << "still routed by the original dispatcher";
    readerWriter.stop();
    EXPECT_FALSE(readerWriter.isRunning());

    EXPECT_TRUE(readerWriter.setPacketDispatcher(other));
    EXPECT_EQ(readerWriter.getPacketDispatcher(), other);
    // Without a dispatcher, complete packets go to the incoming queue.
    EXPECT_TRUE(readerWriter.setPacketDispatcher(nullptr));
    endpoint.pushBlocks({block(1, packet(3, PktFmt::raw, 4, 2))});
    step();
    EXPECT_EQ(hub.incomingQueue().size(), 1u);
    EXPECT_EQ(modules.packets().size(), 1u);
}

TEST_F(Link, ThreadStreamsUntilStoppedAndReassemblyOutlivesARestart)
{
    std::vector<Words> packets;
    for (std::uint32_t i = 0; i < 30; ++i) packets.push_back(packet(2, PktFmt::raw, 256, i));
    packets.push_back(packet(3, PktFmt::raw, 212, 30));
    packets.push_back(packet(3, PktFmt::extended, 255, 31, 9));
    packets.push_back(packet(2, PktFmt::raw, 12, 32));
    const auto blocks = frame(packets, 300);
    ASSERT_EQ(blocks[7][220], packets[31][0]);
    queue(256, 1);

    readerWriter.start();
    readerWriter.start(); // already running: nothing
    endpoint.pushBlocks({blocks.begin(), blocks.begin() + 8});
    ASSERT_TRUE(modules.waitFor(31));
    ASSERT_TRUE(endpoint.waitForIdle()) << "the thread has gone on to its next read";
    readerWriter.stop();
    EXPECT_EQ(modules.packets().size(), 31u);
    const auto w = writes();
    ASSERT_EQ(w.size(), 1u) << "written within the credit the blocks brought";
    expectWrite(w[0], sentPackets);

    endpoint.pushBlocks({blocks[8]});
    readerWriter.start();
    ASSERT_TRUE(modules.waitFor(packets.size()));
    readerWriter.stop();
    EXPECT_EQ(modules.packets(), packets);
}

TEST(LinkStop, ReturnsWhileTheBoardIsSilent)
{
    // A silent board: once by cancelling the read in flight (with a time-out that would
    // outlast the test), once by an endpoint that cannot cancel, whose reads end by
    // their short time-out.
    struct Uncancellable : ScriptedEndpoint {
        void cancelTransfers() override {}
    };
    struct Case {
        const char* what;
        bool cancellable;
        std::chrono::milliseconds timeout;
    };
    for (const Case& c : {Case{"cancelled", true, std::chrono::minutes(30)},
                          Case{"by time-out", false, std::chrono::milliseconds(50)}}) {
        SCOPED_TRACE(c.what);
        ScriptedEndpoint cancelling;
        Uncancellable uncancellable;
        ScriptedEndpoint& endpoint = c.cancellable ? cancelling : uncancellable;
        Tolvane hub;
        tolvane::TolvaneReaderWriter readerWriter(endpoint, hub.outgoingQueue(), hub.incomingQueue());
        readerWriter.setTransferTimeout(c.timeout);
        readerWriter.start();
        ASSERT_TRUE(endpoint.waitForIdle()) << "the thread waits in a read";
        auto stopped = std::async(std::launch::async, [&] { readerWriter.stop(); });
        ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_FALSE(readerWriter.isRunning());
        EXPECT_EQ(readerWriter.statistics().failedReads, 0u);
    }
}

namespace {

// The words of the packets a streaming inbox holds, as they travelled.
std::vector<Words> wireWordsOf(const tolvane::ReceivedDeque& packets)
{
    std::vector<Words> words;
    for (const auto& p : packets) {
        const tolvane::PacketView view = p.view();
        Words w(1 + (view.count + 3) / 4);
        w[0] = view.header;
        std::memcpy(w.data() + 1, view.payload, (w.size() - 1) * 4);
        words.push_back(std::move(w));
    }
    return words;
}

// How many of the packets framed by frame() run across a block's end.
std::size_t acrossBlocks(const std::vector<Words>& packets, std::uint8_t moduleId)
{
    std::size_t at = tolvane::blockWords, across = 0;
    for (const auto& p : packets) {
        if (at == tolvane::blockWords) at = 1;
        const std::size_t next = at + p.size();
        if (next > tolvane::blockWords) {
            if (((p[0] >> 8) & 0x3F) == moduleId) ++across;
            at = 1 + (next - tolvane::blockWords);
        } else {
            at = next;
        }
    }
    return across;
}

} // namespace

// A streaming module's inbox takes the packets that lie whole in a block of a read as views
// of the read itself, in order with the packets it must assemble (those that run across
// blocks), which alone take buffers of the pool; a read that brings less than half of what
// it asked for (a board with little to send) takes a buffer for each packet, so that none
// holds a whole read for itself.
TEST_F(Link, AStreamingInboxTakesViewsOfTheReadAndBuffersOnlyForWhatItAssembles)
{
    struct Case {
        const char* what;
        std::size_t blocksPerRead;
        bool viewed;
    };
    tolvane::ReceivedQueue inbox(1 << 20);
    readerWriter.getPacketDispatcher()->setDispatchQueue(5, inbox);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> bytes(1, 256);
    for (const Case& c : {Case{"reads of eight blocks", tolvane::TolvaneReaderWriter::readBlocks, true},
                          Case{"reads of three blocks", 3, false}}) {
        SCOPED_TRACE(c.what);
        std::vector<Words> toInbox, toHandler;
        std::size_t packets = 0, assembled = 0;
        for (int r = 0; r < 12; ++r) {
            // As many packets as the read's blocks hold, a few of them to a handler.
            std::vector<Words> read;
            std::size_t words = 0;
            for (;;) {
                const bool streamed = packets % 4 != 0;
                Words p = packet(streamed ? 5 : 2, packets % 3 ? PktFmt::raw : PktFmt::extended,
                                 std::size_t(bytes(rng)), std::uint32_t(packets), 9);
                words += p.size();
                if (words > c.blocksPerRead * (tolvane::blockWords - 1)) break;
                (streamed ? toInbox : toHandler).push_back(p);
                read.push_back(std::move(p));
                ++packets;
            }
            auto blocks = frame(read, 0);
            assembled += acrossBlocks(read, 5);
            endpoint.pushBlocks(blocks);
        }
        const std::uint64_t received = readerWriter.statistics().packetsReceived;
        while (endpoint.scriptLeft() > 0) step();

        auto held = inbox.takeWaiting();
        EXPECT_EQ(wireWordsOf(held), toInbox);
        EXPECT_EQ(modules.takeAll(), toHandler);
        ASSERT_GT(assembled, 10u);
        const std::int64_t out = pooltest::buffersOut();
        tolvane::releaseReceived(held.begin(), held.end());
        EXPECT_EQ(out - pooltest::buffersOut(), std::int64_t(c.viewed ? assembled : toInbox.size()))
            << "buffers the inbox's packets held";
        const LinkStatistics s = readerWriter.statistics();
        EXPECT_EQ(s.packetsReceived - received, packets);
        EXPECT_EQ(s.incompletePackets + s.packetsDropped, 0u);
    }
}

// Views hold their read's memory, not their link: packets still waiting when the link is
// gone read as the board sent them, and are let go safely afterwards.
TEST(LinkViews, OutliveTheirLink)
{
    tolvane::ReceivedQueue inbox;
    std::vector<Words> packets;
    for (std::uint32_t i = 0; i < 40; ++i) packets.push_back(packet(5, PktFmt::raw, 4 + 6 * i, i));
    auto blocks = frame(packets, 0);
    blocks.resize(tolvane::TolvaneReaderWriter::readBlocks, block(0));
    {
        auto rig = std::make_unique<LinkRig>();
        rig->readerWriter.getPacketDispatcher()->setDispatchQueue(5, inbox);
        rig->endpoint.pushBlocks(blocks);
        rig->readerWriter.singleShotReadWrite();
    }
    auto held = inbox.takeWaiting();
    EXPECT_EQ(wireWordsOf(held), packets);
    held.clear();
    EXPECT_TRUE(inbox.empty());
}

// A reader that stops reading holds at most what a link lets its views hold: past that the
// packets are copied, each its own buffer, and every one of them still arrives in order.
TEST_F(Link, ViewsHoldNoMoreThanTheMostALinkLetsThemHold)
{
    tolvane::ReceivedQueue inbox(std::size_t{1} << 30);
    readerWriter.getPacketDispatcher()->setDispatchQueue(5, inbox);
    // Five packets of 51 words to a block, 40 to a read, none across blocks.
    const std::size_t readBytes = tolvane::TolvaneReaderWriter::readBlocks * tolvane::blockBytes;
    const std::size_t viewedReads = tolvane::ReadBlockRing::maxViewedBytes / readBytes;
    const std::size_t reads = viewedReads + 20;
    std::vector<Words> readWords;
    for (std::uint32_t r = 0; r < 2; ++r) {
        std::vector<Words> packets;
        for (std::uint32_t i = 0; i < 40; ++i) packets.push_back(packet(5, PktFmt::raw, 200, 40 * r + i));
        readWords.push_back(concat(frame(packets, 0)));
    }
    for (std::size_t r = 0; r < reads; ++r) {
        endpoint.pushBytes(bytesOf(readWords[r % 2]));
        step();
    }
    EXPECT_EQ(inbox.size(), 40 * reads);
    auto held = inbox.takeWaiting();
    const std::int64_t out = pooltest::buffersOut();
    for (std::size_t r : {std::size_t{0}, viewedReads - 1, viewedReads, reads - 1}) {
        const tolvane::ReceivedDeque one(std::make_move_iterator(held.begin() + 40 * r),
                                                      std::make_move_iterator(held.begin() + 40 * (r + 1)));
        EXPECT_EQ(concat(frame(wireWordsOf(one), 0)), readWords[r % 2]) << "read " << r;
    }
    held.clear();
    EXPECT_EQ(out - pooltest::buffersOut(), std::int64_t(40 * (reads - viewedReads)))
        << "the reads past the bound were copied";
}

// A burst of reads held by views is given back as they are let go, on whichever thread lets
// them go: while views still hold some, as many as they held are kept for the link's next
// reads (a reader behind keeps the link reading at its rate), and once every view is let go
// a few are kept and the rest unmapped. Views let go before their read is counted leave the
// block to the link at once.
TEST(ReadBlockRing, KeepsAFewBlocksOfABurstAndLetsTheRestGo)
{
    const std::size_t bytes = tolvane::TolvaneReaderWriter::readBlocks * tolvane::blockBytes;
    tolvane::ReadBlockRing ring(bytes);
    const std::size_t kept = tolvane::ReadBlockRing::keptBytes / bytes;
    std::vector<tolvane::ReceivedPacket> views;
    for (int i = 0; i < 400; ++i) {
        tolvane::ReadBlock& read = ring.take();
        views.push_back(tolvane::ReceivedPacket::viewOf(read, read.data() + 4));
        views.push_back(tolvane::ReceivedPacket::viewOf(read, read.data() + 40));
        ring.publish(read, 2);
    }
    ASSERT_LT(2 * kept, 400u);
    EXPECT_EQ(ring.viewedBlocks(), 400u);
    EXPECT_EQ(ring.mappedBlocks(), 400u);
    std::thread([&] { views.erase(views.begin(), views.begin() + 600); }).join();
    EXPECT_EQ(ring.viewedBlocks(), 100u);
    EXPECT_EQ(ring.mappedBlocks(), 400u) << "kept while views hold some";
    std::thread([&] { views.clear(); }).join();
    EXPECT_EQ(ring.viewedBlocks(), 0u);
    EXPECT_EQ(ring.mappedBlocks(), kept) << "every view let go: a few kept";

    tolvane::ReadBlock& read = ring.take();
    EXPECT_EQ(ring.mappedBlocks(), kept) << "the link's next read keeps a few";
    tolvane::ReceivedPacket::viewOf(read, read.data() + 4).reset();
    ring.publish(read, 1);
    EXPECT_EQ(ring.viewedBlocks(), 0u);
    EXPECT_EQ(&ring.take(), &read) << "the block the link just read into is its next";
    ring.publish(read, 0);
    EXPECT_EQ(ring.mappedBlocks(), kept);
}

// A reader behind lets its views go a turn at a time while the link reads on: the blocks it
// lets go are the link's next reads, none mapped afresh. Kept only as many as views held at
// the time, half of them were unmapped as a deep inbox was read and mapped again as it
// filled, with their page faults, at the link's rate.
TEST(ReadBlockRing, MapsNoBlockAfreshWhileAReaderBehindLetsItsViewsGo)
{
    const std::size_t bytes = tolvane::TolvaneReaderWriter::readBlocks * tolvane::blockBytes;
    tolvane::ReadBlockRing ring(bytes);
    const std::size_t kept = tolvane::ReadBlockRing::keptBytes / bytes;
    std::deque<tolvane::ReceivedPacket> views;
    const auto read = [&] {
        tolvane::ReadBlock& block = ring.take();
        views.push_back(tolvane::ReceivedPacket::viewOf(block, block.data() + 4));
        ring.publish(block, 1);
    };
    for (int i = 0; i < 400; ++i) read();
    ASSERT_LT(kept, 300u);
    for (int turn = 0; turn < 4; ++turn) {
        std::thread([&] { views.erase(views.begin(), views.begin() + 300); }).join();
        EXPECT_EQ(ring.mappedBlocks(), 400u) << "none unmapped, turn " << turn;
        for (int i = 0; i < 300; ++i) read();
        EXPECT_EQ(ring.viewedBlocks(), 400u) << "turn " << turn;
        EXPECT_EQ(ring.mappedBlocks(), 400u) << "none mapped afresh, turn " << turn;
    }
    std::thread([&] { views.clear(); }).join();
    EXPECT_EQ(ring.mappedBlocks(), kept) << "the reader caught up: a few kept";
}

// A link whose reads were copied while a reader was behind (views held the most they may)
// holds a block of its own: once the reader lets its views go, the link's next read keeps a
// few of them all the same, idle (reads of little, each copied) or not. Kept by the link,
// the blocks given back stayed mapped for as long as its reads were copied: half of what
// views may hold, for as long as the board had little to send.
TEST(ReadBlockRing, KeepsAFewOnceViewsAreLetGoAfterReadsThatWereCopied)
{
    const std::size_t bytes = tolvane::TolvaneReaderWriter::readBlocks * tolvane::blockBytes;
    tolvane::ReadBlockRing ring(bytes);
    const std::size_t kept = tolvane::ReadBlockRing::keptBytes / bytes;
    std::vector<tolvane::ReceivedPacket> views;
    for (int i = 0; i < 400; ++i) {
        tolvane::ReadBlock& read = ring.take();
        views.push_back(tolvane::ReceivedPacket::viewOf(read, read.data() + 4));
        ring.publish(read, 1);
    }
    ASSERT_LT(2 * kept, 400u);
    // A read copied (no view of it): its block stays the link's.
    ring.publish(ring.take(), 0);
    views.clear();
    for (int i = 0; i < 3; ++i) ring.publish(ring.take(), 0);
    EXPECT_EQ(ring.viewedBlocks(), 0u);
    EXPECT_LE(ring.mappedBlocks(), kept) << "the link's next reads keep a few";
}

// A backlog as deep as views may hold, drained while the stream goes on at a modest rate: the
// reader catches up and from then on holds a read or two at a time (the latest, still being
// decoded), never none. What the backlog needed is given back once it is read, not kept for as
// long as the stream lasts: the blocks mapped come back to a few more than a reader that keeps
// up holds.
TEST(ReadBlockRing, GivesABacklogsBlocksBackOnceTheReaderCatchesUpWhileTheStreamGoesOn)
{
    const std::size_t bytes = tolvane::TolvaneReaderWriter::readBlocks * tolvane::blockBytes;
    tolvane::ReadBlockRing ring(bytes);
    const std::size_t kept = tolvane::ReadBlockRing::keptBytes / bytes;
    const std::size_t backlog = tolvane::ReadBlockRing::maxViewedBytes / bytes;
    std::deque<tolvane::ReceivedPacket> views;
    const auto read = [&] {
        tolvane::ReadBlock& block = ring.take();
        views.push_back(tolvane::ReceivedPacket::viewOf(block, block.data() + 4));
        ring.publish(block, 1);
    };
    for (std::size_t i = 0; i < backlog; ++i) read();
    ASSERT_EQ(ring.viewedBlocks(), backlog);
    ASSERT_LT(4 * kept, backlog);
    // The reader takes a turn's views at a time, the link reads on between its turns; once it
    // has caught up, each turn leaves the latest read held.
    while (views.size() > 2) {
        const std::size_t turn = std::min<std::size_t>(32, views.size() - 1);
        std::thread([&] { views.erase(views.begin(), views.begin() + static_cast<std::ptrdiff_t>(turn)); }).join();
        read();
    }
    for (std::size_t i = 0; i < 2 * backlog; ++i) {
        read();
        std::thread([&] { views.pop_front(); }).join();
    }
    EXPECT_EQ(ring.viewedBlocks(), 2u);
    EXPECT_LE(ring.mappedBlocks(), kept + 4) << "the backlog's blocks kept while the stream lasts: "
                                              << ring.mappedBlocks() * bytes / 1024 << " KiB mapped";
    // The stream stops: the link's next reads (of nothing, copied) keep a few.
    views.clear();
    for (int i = 0; i < 3; ++i) ring.publish(ring.take(), 0);
    EXPECT_LE(ring.mappedBlocks(), kept) << ring.mappedBlocks() * bytes / 1024 << " KiB mapped";
}
