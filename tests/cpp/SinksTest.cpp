#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FilterTestEvents.hpp"
#include "ForkedChildren.hpp"
#include "camera/event/DvsEvent.hpp"
#include "graph/BatchPool.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/SourceNode.hpp"
#include "vantor/Event.hpp"

using namespace filtertest;
using namespace std::chrono_literals;
using Counter = graph::nodes::EventCounterSink<int>;
using Buffer = graph::nodes::BufferSinkNode<int>;

namespace {

std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

const Buffer::Stop noStop{};

} // namespace

TEST(EventCounterSink, CountsWaitingAndConsumedEventsSinceTheLastCall)
{
    Counter counter;
    EXPECT_EQ(counter.getCount(), 0u);
    send(counter, batchOf(range(0, 3)));
    send(counter, batchOf<int>({}));
    send(counter, batchOf(range(0, 5)));
    counter.apply(); // consumes the first batch only
    EXPECT_EQ(counter.getCount(), 8u);
    EXPECT_EQ(counter.getCount(), 0u);

    // An idle apply returns at once: a hundred of them take nowhere near one wait of old (10 ms) each.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) counter.apply();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(counter.getCount(), 0u);

    iris::FilterInterface<void, BatchOf<int>> source;
    EXPECT_FALSE(counter.connectTo(source));
    Probe<int> probe;
    EXPECT_FALSE(counter.addDestination(&probe.handle));
}

TEST(EventCounterSink, CountsEveryEventThatReachesItThoughNobodyAsksUntilTheEnd)
{
    // More events than its input would queue before it refuses batches (4096 batches of 1024),
    // from a source that shares one batch: held by no graph, the counter is asked once.
    Counter counter;
    graph::nodes::BasicSourceNode<int> source;
    ASSERT_TRUE(source.connectTo(counter));
    const auto batch = std::make_shared<std::vector<int>>(1024, 7);
    constexpr std::uint64_t batches = 5000;
    for (std::uint64_t i = 0; i < batches; ++i) source.send(batch);
    EXPECT_EQ(batch.use_count(), 1) << "a counted batch is not kept";
    EXPECT_FALSE(counter.hasWork());
    EXPECT_EQ(counter.getDroppedEvents(), 0u);
    EXPECT_EQ(counter.getCount(), batches * 1024);
    EXPECT_EQ(counter.getCount(), 0u);
}

TEST(BufferSinkNode, GetEventsTakesWhatArrivedWithoutWaiting)
{
    Buffer buffer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(buffer.getEvents().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

    send(buffer, batchOf(range(0, 3)));
    send(buffer, batchOf(range(3, 5)));
    EXPECT_TRUE(buffer.isEmpty()) << "the channel is not looked at";
    buffer.apply();
    EXPECT_TRUE(buffer.isEmpty()) << "the graph moves nothing into the buffer";
    EXPECT_EQ(buffer.getBuf(), range(0, 5));
    EXPECT_TRUE(buffer.getEvents().empty());
}

TEST(BufferSinkNode, GetNEventsHandsOutAtMostNAndKeepsTheRestInOrder)
{
    Buffer buffer;
    send(buffer, batchOf(range(0, 10)));
    EXPECT_TRUE(buffer.getNEvents(0, 0, noStop).empty());
    EXPECT_FALSE(buffer.isEmpty());
    EXPECT_EQ(buffer.getNEvents(4, 0, noStop), range(0, 4));
    EXPECT_EQ(buffer.getNEvents(4, 0, noStop), range(4, 8));
    EXPECT_EQ(buffer.getNEvents(4, 0, noStop), range(8, 10));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(BufferSinkNode, BlockingReadsEndOnEventsTimeoutOrStop)
{
    Buffer buffer;
    // A time-out of 0 or below: one drain, then back.
    for (const std::int32_t timeout : {0, -5}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(buffer.getEventsBlocking(timeout, noStop).empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    }
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(buffer.getNEvents(3, 30, noStop).empty());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 30ms);
        EXPECT_LT(took, 500ms);
    }
    {
        int asked = 0;
        const Buffer::Stop stop = [&] { return ++asked == 3; };
        EXPECT_TRUE(buffer.getEventsBlocking(std::nullopt, stop).empty());
        EXPECT_EQ(asked, 3);
    }
    // No time-out and a stop that never answers true: back once events arrived, with all of them.
    std::atomic<bool> asked{false};
    const Buffer::Stop never = [&] {
        asked = true;
        return false;
    };
    auto read = std::async(std::launch::async, [&] { return buffer.getEventsBlocking(std::nullopt, never); });
    while (!asked) std::this_thread::sleep_for(1ms);
    send(buffer, batchOf(range(0, 2)));
    send(buffer, batchOf(range(2, 3)));
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    const auto got = read.get();
    ASSERT_FALSE(got.empty());
    const auto rest = buffer.getEvents();
    std::vector<int> all = got;
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, range(0, 3));
}

TEST(BufferSinkNode, StopThatThrowsKeepsTheTakenEventsForTheNextRead)
{
    Buffer buffer;
    send(buffer, batchOf(range(0, 2)));
    const Buffer::Stop interrupt = [] () -> bool { throw std::runtime_error("interrupted"); };
    EXPECT_THROW(buffer.getNEvents(5, std::nullopt, interrupt), std::runtime_error);
    EXPECT_FALSE(buffer.isEmpty());
    EXPECT_EQ(buffer.getEvents(), range(0, 2));
}

TEST(BufferSinkNode, OverlappingReadsAreRefused)
{
    Buffer buffer;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    const Buffer::Stop hold = [&] {
        inside = true;
        return release.load();
    };
    auto first = std::async(std::launch::async, [&] { return buffer.getEventsBlocking(std::nullopt, hold); });
    while (!inside) std::this_thread::sleep_for(1ms);
    EXPECT_THROW(buffer.getEvents(), std::runtime_error);
    EXPECT_THROW(buffer.isEmpty(), std::runtime_error);
    release = true;
    ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(first.get().empty());
    EXPECT_TRUE(buffer.getEvents().empty());
}

// A batch that only the buffer holds becomes the read's result as it is; one that
// someone else holds too is copied and left as it was.
TEST(BufferSinkNode, ABatchOnlyTheBufferHoldsIsTakenOverAndAHeldOneIsCopied)
{
    Buffer buffer;
    auto alone = batchOf(range(0, 4));
    const int* const aloneData = alone->data();
    send(buffer, std::move(alone));
    const auto taken = buffer.getEvents();
    EXPECT_EQ(taken, range(0, 4));
    EXPECT_EQ(taken.data(), aloneData);

    const auto held = batchOf(range(4, 8));
    send(buffer, held);
    const auto copied = buffer.getEvents();
    EXPECT_EQ(copied, range(4, 8));
    EXPECT_NE(copied.data(), held->data());
    EXPECT_EQ(*held, range(4, 8));

    // Batches that arrived together join in order; the first is taken over when it has
    // room for them all.
    auto roomy = batchOf(range(8, 10));
    roomy->reserve(64);
    const int* const roomyData = roomy->data();
    send(buffer, std::move(roomy));
    send(buffer, batchOf(range(10, 13)));
    send(buffer, held);
    auto joined = buffer.getNEvents(7, 0, noStop);
    EXPECT_EQ(joined.data(), roomyData);
    const auto rest = buffer.getEvents();
    joined.insert(joined.end(), rest.begin(), rest.end());
    auto expected = range(8, 13);
    const auto tail = range(4, 8);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(*held, range(4, 8));

    // A source node with one destination lets go of its own hold as it sends.
    graph::nodes::BasicSourceNode<int> source;
    ASSERT_TRUE(source.addDestination(buffer.getInputChannel()));
    auto sent = batchOf(range(13, 15));
    const int* const sentData = sent->data();
    source.send(std::move(sent));
    EXPECT_EQ(buffer.getEvents().data(), sentData);
}

// A batch of a pool that a read takes over goes back to its pool with room as large as the
// storage it gave, so that the producer's next batches are made in room it has (with none,
// each reserved its room afresh, faulted in page by page); a batch copied keeps its own.
TEST(BufferSinkNode, ABatchTakenOverGoesBackToItsPoolWithItsRoom)
{
    graph::nodes::BatchPool<int> pool;
    Buffer buffer;
    graph::nodes::BasicSourceNode<int> source;
    ASSERT_TRUE(source.addDestination(buffer.getInputChannel()));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto batch = pool.take();
        batch->reserve(4096);
        const auto events = range(0, 1000 + round);
        batch->assign(events.begin(), events.end());
        const int* const data = batch->data();
        source.send(std::move(batch));
        const auto taken = buffer.getEvents();
        EXPECT_EQ(taken.data(), data) << "taken over";
        EXPECT_EQ(taken, events);
        const auto next = pool.take();
        EXPECT_TRUE(next->empty());
        EXPECT_GE(next->capacity(), 4096u);
    }
}

// Batches that join into megabytes (fresh storage, faulted in by the copy) arrive whole
// and in order, also after a partial read left events in the buffer.
TEST(BufferSinkNode, BatchesThatJoinIntoMegabytesKeepEveryEventInOrder)
{
    Buffer buffer;
    constexpr int perBatch = 700000; // 2.8 MB of int each
    int next = 0;
    const auto sendBatches = [&](int n) {
        for (int b = 0; b < n; ++b, next += perBatch) send(buffer, batchOf(range(next, next + perBatch)));
    };
    sendBatches(3);
    const auto part = buffer.getNEvents(perBatch / 2, 0, noStop);
    sendBatches(4);
    std::vector<int> got = part;
    for (auto events = buffer.getEvents(); !events.empty(); events = buffer.getEvents())
        got.insert(got.end(), events.begin(), events.end());
    EXPECT_EQ(part.size(), std::size_t{perBatch / 2});
    EXPECT_EQ(got, range(0, 7 * perBatch));
    EXPECT_EQ(buffer.getDroppedEvents(), 0u);
}

// Recycled batches sent from a producer thread while a reader keeps taking them over:
// every event arrives once, in order, and nothing is dropped.
TEST(BufferSinkNode, AReaderTakesBatchesOverWhileTheNodeKeepsReceiving)
{
    Buffer buffer;
    graph::nodes::BasicSourceNode<int> source;
    ASSERT_TRUE(source.addDestination(buffer.getInputChannel()));
    graph::nodes::BatchPool<int> pool(2);
    constexpr int batches = 2000;
    constexpr int perBatch = 100;
    std::thread producer([&] {
        for (int b = 0; b < batches; ++b) {
            auto batch = pool.take();
            for (int i = 0; i < perBatch; ++i) batch->push_back(b * perBatch + i);
            source.send(std::move(batch));
        }
    });
    std::vector<int> got;
    while (got.size() < std::size_t{batches * perBatch}) {
        const auto events = buffer.getEventsBlocking(30s, noStop);
        if (events.empty()) break;
        got.insert(got.end(), events.begin(), events.end());
    }
    producer.join();
    EXPECT_EQ(got, range(0, batches * perBatch));
    EXPECT_EQ(buffer.getDroppedEvents(), 0u);
}

// A process forked while another thread of its parent took and gave back batches: the pool's
// shelf may be held for good in the child, which still gets batches and lets them go.
TEST(BatchPool, AChildForkedWhileAnotherThreadUsesThePoolTakesAndGivesBackBatches)
{
    graph::nodes::BatchPool<int> pool(4);
    std::atomic<bool> using_{true};
    std::thread user([&] {
        while (using_.load()) {
            auto batch = pool.take(16);
            batch->push_back(1);
        }
    });
    const auto ends = forktest::forkChildren(50, [&] {
        for (int i = 0; i < 8; ++i) {
            auto batch = pool.take(16);
            batch->assign(4, i);
            if (batch->size() != 4) return 2;
        }
        return 0;
    });
    const int hung = ends.hung;
    const int failed = ends.failed;
    using_.store(false);
    user.join();
    EXPECT_EQ(hung, 0) << "children that waited for the shelf the parent's thread held at the fork";
    EXPECT_EQ(failed, 0);
}

TEST(Sinks, RegisteredNamesAndMethodTables)
{
    using VantorCounter = graph::nodes::EventCounterSink<vantor::Event>;
    using CameraBuffer = graph::nodes::BufferSinkNode<camera::event::DvsEvent>;
    EXPECT_EQ(kestrum::registeredName<VantorCounter>(), "EventCounterSink_vantor_event");
    EXPECT_EQ(kestrum::registeredName<CameraBuffer>(), "BufferSinkNode_camera_event_dvs_event");
    const auto names = [](const auto& table) {
        std::vector<std::string> out;
        kestrum::forEach(table, [&](const auto& f) { out.push_back(f.name); });
        return out;
    };
    EXPECT_EQ(names(kestrum::MetaFunctionHolder<VantorCounter>::memberFuncs),
              (std::vector<std::string>{"getCount", "getInputChannel", "getDroppedEvents"}));
    EXPECT_EQ(names(kestrum::MetaFunctionHolder<CameraBuffer>::memberFuncs),
              (std::vector<std::string>{"isEmpty", "getBuf", "getEvents", "getEventsBlocking", "getNEvents",
                                        "getInputChannel"}));
}
