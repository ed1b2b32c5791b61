// Many threads on the pool and on one board link at once. Run under ThreadSanitizer
// too: every packet must arrive once and intact, in order per source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "LinkTestSupport.hpp"
#include "PacketPool.hpp"

using namespace linktest;
using pooltest::buffersOut;
using pooltest::tagOf;
using tolvane::PacketBufferPtr;
using tolvane::PacketQueue;
using tolvane::PktFmt;
using tolvane::Tolvane;

// Four threads take and return pool buffers at random while a fifth keeps reading the pool's
// counters. Each buffer carries its holder's number, so a buffer given to two threads shows up as
// a foreign tag or a wrong count.
TEST(LinkStress, PoolHandsEachBufferToOneOwnerAtATime)
{
    const std::int64_t before = buffersOut();
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done.load()) {
            std::uint32_t a = 0, b = 0;
            Tolvane::getBufferPoolStats(a, b);
            EXPECT_GE(a, b);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            std::mt19937 rng(t);
            std::vector<PacketBufferPtr> held;
            for (std::uint32_t i = 0; i < 20000; ++i) {
                // Takes when nothing is held and returns when eight are; in between a coin
                // decides. The division by held.size() below therefore never sees zero.
                if (held.size() < 8 && (held.empty() || rng() % 2 == 0)) {
                    auto p = Tolvane::getEmptyPacketBuffer();
                    ASSERT_EQ(p->count, 0u);
                    // The thread goes in the top byte and the round in the lower 24 bits, which
                    // 20000 fits: thread 2, round 5 gives 0x02000005.
                    p->push_back(t << 24 | i, 4);
                    held.push_back(std::move(p));
                } else {
                    const std::size_t k = rng() % held.size();
                    ASSERT_EQ(held[k]->count, 4u);
                    ASSERT_EQ(tagOf(*held[k]) >> 24, t) << "another thread wrote into a buffer this one holds";
                    held.erase(held.begin() + std::ptrdiff_t(k));
                }
            }
        });
    // A worker's remaining buffers are released when its vector goes out of scope, so the final
    // count is only meaningful after these joins.
    for (auto& w : workers) w.join();
    done.store(true);
    watcher.join();
    EXPECT_EQ(buffersOut(), before) << "every buffer is back";
}

TEST(LinkStress, LinkThreadDispatchesWhileProducersQueueAndConsumersDrain)
{
    const std::int64_t before = buffersOut();
    ScriptedEndpoint endpoint;
    Tolvane hub;

    // Modules 2 and 3, each with its own queue and one consumer.
    struct Module {
        PacketQueue queue;
        std::mutex mutex;
        std::condition_variable signal;
        std::vector<Words> received;
    };
    // Map elements stay at their address, so handlers and consumers can hold on to a Module, which
    // its mutex makes impossible to copy or move.
    std::map<std::uint8_t, Module> modules;
    modules[2];
    modules[3];
    auto link = std::make_unique<tolvane::TolvaneReaderWriter>(endpoint, hub.outgoingQueue(), hub.incomingQueue());
    tolvane::TolvaneReaderWriter& readerWriter = *link;
    auto enqueueTo = [&](std::uint8_t id) {
        return [m = &modules.at(id)](PacketBufferPtr p) {
            m->queue.enqueue(std::move(p));
            // The lock closes the gap between a consumer's check of the queue and its sleep.
            // Without it the signal could fall in that gap and go unheard until the 5 ms run out.
            std::lock_guard lock(m->mutex);
            m->signal.notify_one();
        };
    };
    auto dispatcher = readerWriter.getPacketDispatcher();
    for (std::uint8_t id : {2, 3}) {
        dispatcher->setDispatchEntryEv32(id, enqueueTo(id));
        dispatcher->setDispatchEntryRaw(id, enqueueTo(id));
    }

    // What the board sends: random packets in full reads, each block granting credit.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> bytes(1, 256);
    std::vector<Words> incoming;
    std::map<std::uint8_t, std::vector<Words>> expected;
    for (std::uint32_t i = 0; i < 20011; ++i) {
        const std::uint8_t id = rng() % 2 ? 2 : 3;
        incoming.push_back(packet(id, rng() % 2 ? PktFmt::extended : PktFmt::raw, std::size_t(bytes(rng)), i));
        // The expectation is a copy of the packet just made, so the comparison holds for whatever
        // sizes and formats the generator yields.
        expected[id].push_back(incoming.back());
    }
    const auto blocks = frame(incoming, 4096);
    for (std::size_t b = 0; b < blocks.size(); b += 8)
        endpoint.pushBlocks({blocks.begin() + b, blocks.begin() + std::min(blocks.size(), b + 8)});

    readerWriter.start();

    std::vector<std::thread> threads;
    for (std::uint8_t id : {2, 3})
        threads.emplace_back([&, id] {
            Module& m = modules.at(id);
            const std::size_t want = expected[id].size();
            // Bounded against a lost packet, which the comparison below then shows.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (m.received.size() < want && std::chrono::steady_clock::now() < giveUp) {
                if (auto p = m.queue.dequeue()) {
                    m.received.push_back(wireWords(**p));
                    continue; // the packet goes back to the pool here
                }
                std::unique_lock lock(m.mutex);
                // The short bound also brings the loop back to its giveUp check when no packet
                // comes.
                m.signal.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m.queue.empty(); });
            }
        });
    constexpr std::uint32_t producers = 3, perProducer = 4000;
    std::atomic<std::uint32_t> producing{producers};
    for (std::uint32_t t = 0; t < producers; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 local(100 + t);
            for (std::uint32_t i = 0; i < perProducer; ++i) {
                auto p = Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::chipInputWords, PktFmt::extended);
                p->push_back(t << 24 | i, 4);
                // With the tag this makes 1 to 60 words, so at most 240 payload bytes.
                for (std::uint32_t k = local() % 60; k > 0; --k) p->push_back(k, 4);
                hub.sendPacket(std::move(p));
            }
            // Counted down after the last sendPacket, so zero means that everything is queued.
            producing.fetch_sub(1);
        });
    // Handlers may be replaced while the link dispatches (the setters wait for it).
    std::atomic<bool> churning{true};
    threads.emplace_back([&] {
        for (int i = 0; i < 200 && churning.load(); ++i) {
            // The new handler does the same as the old one, so the expected packets don't depend
            // on which of them a packet meets.
            dispatcher->setDispatchEntryRaw(3, enqueueTo(3));
            (void)readerWriter.statistics();
            std::this_thread::yield();
        }
    });

    // Credit until every queued packet is written: each block read means one cycle.
    while (producing.load() > 0 || !hub.outgoingQueue().empty() || endpoint.scriptLeft() > 0) {
        // Taken before the push. A read starting between push and count would otherwise be missed,
        // and the wait would be for one more.
        const std::size_t reads = endpoint.readsStarted();
        if (endpoint.scriptLeft() == 0) endpoint.pushBlocks({block(4096)});
        ASSERT_TRUE(endpoint.waitForReadsStarted(reads + 1));
    }
    {
        // The cycle that took the last packets has written them once a later read began.
        const std::size_t reads = endpoint.readsStarted();
        // An empty queue only shows that the packets were taken, not that they were written, hence
        // one more block and one more read.
        endpoint.pushBlocks({block(4096)});
        ASSERT_TRUE(endpoint.waitForReadsStarted(reads + 1));
    }
    churning.store(false);
    // The link still runs here because consumers may be waiting for packets it has yet to
    // dispatch. After the joins, received can be read without a lock.
    for (auto& t : threads) t.join();
    readerWriter.stop();

    for (std::uint8_t id : {2, 3}) EXPECT_EQ(modules.at(id).received, expected[id]) << "module " << int(id);

    // Every queued packet was written once, each producer's in its order.
    std::vector<std::uint32_t> next(producers, 0);
    std::uint32_t written = 0;
    for (const auto& write : endpoint.takeWrites()) {
        const Words w = wordsOf(write);
        // A zero word where a header would stand ends the packets of this write.
        for (std::size_t i = 0; i < w.size() && w[i] != 0;) {
            // Words to the next header: a low byte of 3 gives 0 + 2 = 2, header and tag alone; 239
            // gives 59 + 2 = 61, the header and the longest payload.
            const std::size_t d = (w[i] & 0xFF) / 4 + 2;
            ASSERT_LE(i + d, w.size());
            const std::uint32_t tag = w[i + 1];
            ASSERT_LT(tag >> 24, producers);
            // Each producer's rounds must run 0, 1, 2 and so on, so a gap, a repeat or a swap
            // fails here. Packets missing at the end show only in the total below.
            ASSERT_EQ(tag & 0xFFFFFF, next[tag >> 24]++);
            ++written;
            i += d;
        }
    }
    EXPECT_EQ(written, producers * perProducer);

    const tolvane::LinkStatistics s = readerWriter.statistics();
    EXPECT_EQ(s.packetsReceived, incoming.size());
    EXPECT_EQ(s.packetsSent, producers * perProducer);
    EXPECT_EQ(s.packetsDropped + s.incompletePackets + s.failedReads + s.failedWrites, 0u);
    link.reset(); // with the buffers it keeps ready
    EXPECT_EQ(buffersOut(), before) << "every buffer is back in the pool";
}
