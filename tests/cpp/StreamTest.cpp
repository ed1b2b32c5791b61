#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cstdarg>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "NodeTestSupport.hpp"
#include "ForkedChildren.hpp"
#include "camera/CameraNodes.hpp"
#include "camera/event/DvsEvent.hpp"
#include "graph/EventFilterGraph.hpp"
#include "channel/Channel.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "graph/SocketNews.hpp"
#include "kestrum/meta/Meta.hpp"
#include "vantor/Event.hpp"

// What this process does to its descriptors that a library must not do to a program's: list them,
// duplicate them. Counted here, in front of the C library's own calls.
namespace {
std::atomic<int> descriptorListings{0};
std::atomic<int> descriptorDuplicates{0};

template <class Call>
Call next(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

int duplicating(int command) { return command == F_DUPFD || command == F_DUPFD_CLOEXEC ? 1 : 0; }
} // namespace

extern "C" {
DIR* opendir(const char* name)
{
    static const auto call = next<DIR* (*)(const char*)>("opendir");
    if (name && std::strncmp(name, "/proc/self/fd", 13) == 0) ++descriptorListings;
    return call(name);
}
int fcntl(int fd, int command, ...)
{
    static const auto call = next<int (*)(int, int, ...)>("fcntl");
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    descriptorDuplicates += duplicating(command);
    return call(fd, command, argument);
}
int fcntl64(int fd, int command, ...)
{
    static const auto call = next<int (*)(int, int, ...)>("fcntl64");
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    descriptorDuplicates += duplicating(command);
    return call(fd, command, argument);
}
int dup(int fd)
{
    static const auto call = next<int (*)(int)>("dup");
    ++descriptorDuplicates;
    return call(fd);
}
int dup3(int fd, int to, int flags)
{
    static const auto call = next<int (*)(int, int, int)>("dup3");
    ++descriptorDuplicates;
    return call(fd, to, flags);
}
}

using namespace std::chrono_literals;
using Batch = std::shared_ptr<std::vector<vantor::Event>>;
using graph::nodes::ZMQReceivingNode;
using graph::nodes::ZMQStreamingNode;

namespace {

// Hands out the batches that reach it one by one.
struct BatchSink : graph::nodes::SinkNode<Batch> {
    std::optional<Batch> next(std::chrono::milliseconds timeout = 2000ms)
    {
        return inputChannel->receiveOrTimeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
    }
    void drain(std::chrono::milliseconds quiet = 50ms)
    {
        while (next(quiet)) {
        }
    }
};

// A streaming node whose input the test can fill and count.
struct StreamingProbe : ZMQStreamingNode<vantor::Event> {
    void put(Batch batch) { inputChannel->push(std::move(batch)); }
    std::size_t queued() const { return inputChannel->sizeApprox(); }
};

Batch batchOf(std::uint64_t source, std::size_t n)
{
    auto batch = std::make_shared<std::vector<vantor::Event>>();
    for (std::size_t i = 0; i < n; ++i) batch->emplace_back(source, i, 10 + i, 2, 100 + i, 3);
    return batch;
}

std::string bytesOf(const std::vector<vantor::Event>& events)
{
    return std::string(reinterpret_cast<const char*>(events.data()), events.size() * sizeof(vantor::Event));
}

std::string headerBytes(std::uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

void sendFrames(zmq::socket_t& socket, const std::vector<std::string>& frames)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        socket.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
}

// A raw publisher, as another program would stream.
struct RawPublisher {
    RawPublisher() : socket(context, ZMQ_PUB)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.bind("tcp://127.0.0.1:*");
        endpoint = socket.get(zmq::sockopt::last_endpoint);
    }
    void send(const std::vector<std::string>& frames) { sendFrames(socket, frames); }
    void sendBatch(std::uint64_t source, std::size_t n) { send({headerBytes(0), bytesOf(*batchOf(source, n))}); }
    zmq::context_t context;
    zmq::socket_t socket;
    std::string endpoint;
};

// A subscription needs a moment to reach the publisher: publish markers until one arrives.
bool warmUp(RawPublisher& publisher, BatchSink& sink, std::uint64_t marker = 999)
{
    for (int i = 0; i < 200; ++i) {
        publisher.sendBatch(marker, 1);
        if (auto batch = sink.next(10ms)) {
            sink.drain();
            return true;
        }
    }
    return false;
}

// The receiver on the publisher's endpoint with the sink as its one destination, past the
// subscription handshake.
bool listening(RawPublisher& publisher, ZMQReceivingNode<vantor::Event>& receiver, BatchSink& sink)
{
    if (!receiver.addDestination(sink.getInput())) return false;
    receiver.setReceiverEndpoint(publisher.endpoint);
    return warmUp(publisher, sink);
}

// A raw subscriber that reads whole messages, as another program would listen.
struct RawSubscriber {
    // receiveQueue: how many messages its own queue holds before it stops reading the
    // connection (ZeroMQ's default when 0). countsPositions: it says, as a receiving node does,
    // that it counts from the stream's positions.
    explicit RawSubscriber(const std::string& endpoint, int receiveQueue = 0, bool countsPositions = false)
        : socket(context, ZMQ_SUB)
    {
        socket.set(zmq::sockopt::linger, 0);
        if (receiveQueue > 0) {
            socket.set(zmq::sockopt::rcvhwm, receiveQueue);
            socket.set(zmq::sockopt::rcvbuf, 64 * 1024);
        }
        socket.set(zmq::sockopt::rcvtimeo, 2000);
        socket.set(zmq::sockopt::subscribe, "");
        if (countsPositions) socket.set(zmq::sockopt::subscribe, graph::stream::streamPositionsTopic);
        socket.connect(endpoint);
    }
    // One whole message, or nothing after `timeout`.
    std::vector<std::string> receive(std::chrono::milliseconds timeout)
    {
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, timeout) <= 0) return {};
        return receive();
    }
    std::vector<std::string> receive()
    {
        std::vector<std::string> frames;
        zmq::message_t frame;
        do {
            if (!socket.recv(frame)) return frames;
            frames.push_back(frame.to_string());
        } while (frame.more());
        return frames;
    }
    zmq::context_t context;
    zmq::socket_t socket;
};

// What a subscriber makes of the stream's positions (one frame of 8 bytes between the
// batches): the events that never reached it.
struct PositionCount {
    bool known = false;
    std::uint64_t expected = 0;
    std::uint64_t lost = 0;
    std::uint64_t positions = 0;
    // One message as received; false for anything but a position or a batch.
    bool take(const std::vector<std::string>& frames)
    {
        if (frames.size() == 1 && frames[0].size() == 8) {
            std::uint64_t position;
            std::memcpy(&position, frames[0].data(), 8);
            if (known && position >= expected) lost += position - expected;
            known = true;
            expected = position;
            ++positions;
            return true;
        }
        if (frames.size() != 2 || frames[1].size() % sizeof(vantor::Event) != 0) return false;
        expected += frames[1].size() / sizeof(vantor::Event);
        return true;
    }
};

// What a raw subscriber took of a stream whose batches are numbered by their first event's
// source: which numbers arrived, the last one, and what it made of the positions.
struct Arrivals {
    explicit Arrivals(std::size_t numbers) : arrived(numbers, false) {}
    PositionCount positions;
    std::vector<bool> arrived;
    std::uint64_t lastArrived = 0;

    // One message as received; false for anything but a position or a batch.
    bool take(const std::vector<std::string>& frames)
    {
        if (!positions.take(frames)) return false;
        if (frames.size() != 2) return true;
        vantor::Event first;
        std::memcpy(static_cast<void*>(&first), frames[1].data(), sizeof first);
        if (first.source < arrived.size()) {
            arrived[first.source] = true;
            lastArrived = first.source;
        }
        return true;
    }
    // All it holds, until nothing more comes for a moment.
    ::testing::AssertionResult takeWhatItHolds(RawSubscriber& subscriber)
    {
        for (auto frames = subscriber.receive(200ms); !frames.empty(); frames = subscriber.receive(200ms))
            if (!take(frames)) return ::testing::AssertionFailure() << "a message of " << frames.size() << " frames";
        return ::testing::AssertionSuccess();
    }
};

// An endpoint of the local transport, of its own: its subscribers share the bound whatever each
// of them reads (only TCP tells how far a connection has read).
std::string localEndpoint()
{
    static std::atomic<int> made{0};
    return "ipc:///tmp/ostrel-stream-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
}

// A named streamer in a running graph's making, and a raw subscriber past its handshake that
// reads only when told (its own queue one message, its socket buffer small).
struct GraphStream {
    graph::EventFilterGraph graph;
    ZMQStreamingNode<vantor::Event>* streamer = nullptr;
    std::shared_ptr<iris::Channel<Batch>> input;
    std::unique_ptr<RawSubscriber> subscriber;

    ::testing::AssertionResult stands(std::size_t bound, const std::string& where = "tcp://127.0.0.1:*")
    {
        const auto id = graph.addFilterNode("VantorEventStreamer");
        if (!id) return ::testing::AssertionFailure() << "no streamer";
        streamer = &dynamic_cast<ZMQStreamingNode<vantor::Event>&>(graph.getNode(*id));
        const auto* handle =
            std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(graph.getTypeErasedNodeInputChannel(*id));
        if (!handle) return ::testing::AssertionFailure() << "no input";
        input = handle->lock();
        streamer->limitSendQueue(bound);
        streamer->setStreamerEndpoint(where);
        return subscribe();
    }

    // Another subscriber in `subscriber`, once a marker reached it.
    ::testing::AssertionResult subscribe()
    {
        subscriber = std::make_unique<RawSubscriber>(streamer->streamerEndpoint(), 1);
        for (std::uint64_t attempt = 1000; attempt < 2500; ++attempt) {
            const std::string marker = bytesOf(*batchOf(attempt, 1));
            input->push(batchOf(attempt, 1));
            streamer->apply();
            for (auto frames = subscriber->receive(20ms); !frames.empty(); frames = subscriber->receive(20ms))
                if (frames.size() == 2 && frames[1] == marker) {
                    while (!subscriber->receive(50ms).empty()) {
                    }
                    return ::testing::AssertionSuccess();
                }
        }
        return ::testing::AssertionFailure() << "the subscriber never got in";
    }

    std::uint64_t handled() const { return streamer->getSentEvents() + streamer->getDroppedEvents(); }

    // Batches of `size`, one at a time, until one is dropped: `subscriber` reads nothing
    // meanwhile. `total` counts the events passed.
    ::testing::AssertionResult fillWhileStopped(std::size_t size, std::uint64_t& total)
    {
        const auto start = handled();
        for (std::uint64_t b = 1; b <= 20000; ++b) {
            const auto dropped = streamer->getDroppedEvents();
            input->push(batchOf(b, size));
            total += size;
            if (!nodetest::waitUntil([&] { return handled() - start == total; }, 30000ms))
                return ::testing::AssertionFailure() << "the graph took no batch";
            if (streamer->getDroppedEvents() != dropped)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "nothing dropped: the stream dropped " << streamer->getDroppedEvents()
                                             << " and holds " << streamer->sendQueueBytes() << " bytes";
    }
};

} // namespace

TEST(EventStream, RegisteredNamesAndMethodTables)
{
    EXPECT_EQ(kestrum::registeredName<ZMQStreamingNode<vantor::Event>>(), "ZMQStreamingNode_vantor::Event");
    EXPECT_EQ(kestrum::registeredName<ZMQReceivingNode<vantor::Event>>(), "ZMQReceivingNode_vantor::Event");
    const auto& streamer = kestrum::MetaFunctionHolder<ZMQStreamingNode<vantor::Event>>::memberFuncs;
    EXPECT_STREQ(std::get<0>(streamer).name, "setStreamerEndpoint");
    EXPECT_STREQ(std::get<1>(streamer).name, "setStreamerHeader");
    EXPECT_STREQ(std::get<2>(streamer).name, "getInput");
    EXPECT_STREQ(std::get<3>(streamer).name, "getDroppedEvents");
    EXPECT_STREQ(std::get<4>(streamer).name, "getSentEvents");
    const auto& receiver = kestrum::MetaFunctionHolder<ZMQReceivingNode<vantor::Event>>::memberFuncs;
    EXPECT_STREQ(std::get<0>(receiver).name, "setReceiverEndpoint");
    EXPECT_STREQ(std::get<1>(receiver).name, "addDestination");
    EXPECT_STREQ(std::get<2>(receiver).name, "removeDestination");
}

// Publishes markers through the streamer until the subscriber has one: from then on
// its subscription stands, and nothing published earlier is still on its way.
bool subscribed(StreamingProbe& streamer, RawSubscriber& subscriber)
{
    // Each attempt publishes its own marker and only the newest counts: an older one can
    // arrive late, and once the newest is in nothing published before it is still on its way.
    const auto deadline = nodetest::Clock::now() + 30s;
    for (std::uint64_t attempt = 1000; nodetest::Clock::now() < deadline; ++attempt) {
        const std::string marker = bytesOf(*batchOf(attempt, 1));
        streamer.put(batchOf(attempt, 1));
        streamer.apply();
        for (auto frames = subscriber.receive(20ms); !frames.empty(); frames = subscriber.receive(20ms))
            if (frames.size() == 2 && frames[1] == marker) return true;
    }
    return false;
}

// One-event batches numbered from `firstMarker` on, until one reaches the subscriber (it reads
// again, and its queue takes more).
::testing::AssertionResult markUntilBack(StreamingProbe& streamer, RawSubscriber& subscriber, Arrivals& arrivals,
                                         std::uint64_t firstMarker)
{
    for (std::uint64_t marker = firstMarker; arrivals.lastArrived < firstMarker; ++marker) {
        if (marker >= arrivals.arrived.size()) return ::testing::AssertionFailure() << "it never came back";
        streamer.put(batchOf(marker, 1));
        streamer.apply();
        for (auto frames = subscriber.receive(20ms); !frames.empty() && arrivals.lastArrived < firstMarker;
             frames = subscriber.receive(20ms))
            if (!arrivals.take(frames))
                return ::testing::AssertionFailure() << "a message of " << frames.size() << " frames";
    }
    return ::testing::AssertionSuccess();
}

// What reaches the wire: queued input goes out once there is an endpoint, in order;
// frame 1 is the 8-byte header (the value last set), frame 2 the raw records.
TEST(EventStream, StreamingNodePublishesQueuedBatchesAsHeaderAndRawRecords)
{
    StreamingProbe streamer;
    streamer.put(batchOf(1, 3));
    streamer.apply();
    EXPECT_EQ(streamer.queued(), 1u) << "without an endpoint the input stays queued";

    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber subscriber(streamer.streamerEndpoint());
    ASSERT_TRUE(subscribed(streamer, subscriber));
    EXPECT_EQ(streamer.queued(), 0u) << "the queued batch went out first";

    streamer.put(batchOf(1, 3));
    streamer.put(std::make_shared<std::vector<vantor::Event>>());
    streamer.put(batchOf(2, 1));
    streamer.apply();
    EXPECT_EQ(streamer.queued(), 0u);
    const std::vector<std::string> expectedBodies{bytesOf(*batchOf(1, 3)), "", bytesOf(*batchOf(2, 1))};
    for (const auto& body : expectedBodies) {
        const auto frames = subscriber.receive();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], headerBytes(0));
        EXPECT_EQ(frames[1], body);
    }

    streamer.setStreamerHeader(7);
    streamer.put(batchOf(3, 2));
    streamer.apply();
    const auto frames = subscriber.receive();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], headerBytes(7));
    EXPECT_EQ(frames[1].size(), 2 * sizeof(vantor::Event));
}

// ZeroMQ sends from the batch itself: the streamer keeps it alive until ZeroMQ is
// done with it, however long a subscriber takes, and every byte arrives as it was.
TEST(EventStream, StreamerKeepsEachBatchUntilZeroMQHasSentIt)
{
    StreamingProbe streamer;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber subscriber(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, subscriber));

    // Larger than what the connection's buffers take while nobody reads.
    auto batch = batchOf(6, 1 << 20);
    const std::string expected = bytesOf(*batch);
    const std::weak_ptr<std::vector<vantor::Event>> watched = batch;
    streamer.put(std::move(batch));
    streamer.apply();
    EXPECT_EQ(streamer.queued(), 0u);
    EXPECT_FALSE(watched.expired()) << "released while ZeroMQ still sends from it";
    EXPECT_GE(streamer.sendQueueBytes(), expected.size());

    const auto frames = subscriber.receive();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1] == expected) << "the records arrive intact";
    const auto deadline = nodetest::Clock::now() + 30s;
    while (!watched.expired() && nodetest::Clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(watched.expired()) << "once sent, the batch is let go";
    EXPECT_EQ(streamer.sendQueueBytes(), 0u);
    EXPECT_EQ(streamer.getDroppedEvents(), 0u);
}

// What the socket holds for a subscriber that does not read is bounded in bytes;
// what does not fit is dropped and counted, so what arrives and what was counted
// as dropped add up to what was published.
TEST(EventStream, SendQueueIsBoundedInBytesAndEveryDroppedEventIsCounted)
{
    StreamingProbe streamer;
    constexpr std::size_t bound = 4 << 20;
    streamer.limitSendQueue(bound);
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber subscriber(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, subscriber));
    while (!subscriber.receive(50ms).empty()) {
    }

    constexpr std::size_t perBatch = 8192;
    constexpr std::size_t batches = 200; // 65 MB: far more than the bound and the connection's buffers
    const auto batch = batchOf(7, perBatch);
    const auto sentBefore = streamer.getSentEvents();
    const std::size_t batchBytes = perBatch * sizeof(vantor::Event);
    std::size_t largest = 0;
    for (std::size_t i = 0; i < batches; ++i) {
        streamer.put(batch);
        streamer.apply();
        largest = std::max(largest, streamer.sendQueueBytes());
    }
    EXPECT_LE(largest, bound + batchBytes);
    const auto dropped = streamer.getDroppedEvents();
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(dropped % perBatch, 0u) << "whole batches are dropped";

    std::uint64_t received = 0;
    PositionCount positions;
    while (received + dropped < batches * perBatch) {
        const auto frames = subscriber.receive(5000ms);
        ASSERT_TRUE(positions.take(frames)) << "after " << received << " events received and " << dropped
                                            << " dropped";
        if (frames.size() == 1) continue;
        ASSERT_TRUE(frames[1] == bytesOf(*batch));
        received += perBatch;
    }
    for (auto frames = subscriber.receive(100ms); !frames.empty(); frames = subscriber.receive(100ms)) {
        ASSERT_EQ(frames.size(), 1u) << "nothing arrives that was counted as dropped, only positions";
        ASSERT_TRUE(positions.take(frames));
    }
    EXPECT_EQ(received + dropped, batches * perBatch);
    EXPECT_EQ(streamer.getSentEvents() - sentBefore, received) << "what was sent is what arrived";

    // The next batch, with every subscriber caught up, comes after a position: the
    // subscriber counts what the bound dropped as the streamer did.
    ASSERT_EQ(streamer.sendQueueBytes(), 0u);
    streamer.put(batchOf(8, 1));
    streamer.apply();
    for (auto frames = subscriber.receive(5000ms); frames.size() != 2; frames = subscriber.receive(5000ms))
        ASSERT_TRUE(positions.take(frames));
    EXPECT_GT(positions.positions, 1u);
    EXPECT_EQ(positions.lost, dropped);
}

// A subscriber alone that stops reading may fall behind by what its own queue holds (more than
// three eighths of the bound), losing nothing; past that it misses batches, which the stream counts
// as dropped (nobody took them), and it counts them too from the positions. Whatever arrives
// arrives whole and in order. (It may take some more after the first it missed: its own socket
// takes in what waited for it whenever its I/O thread runs, which on a loaded machine is late.)
TEST(EventStream, ASubscriberAloneFallsBehindByItsQueueAndCountsWhatPassesIt)
{
    StreamingProbe streamer;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber alone(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, alone));
    while (!alone.receive(50ms).empty()) {
    }
    // 94 MiB, past its queue and the connection's buffers, while it reads nothing.
    constexpr std::size_t perBatch = 1024;
    constexpr std::uint64_t batches = 2400;
    constexpr std::size_t bound = graph::stream::ZMQFastCollectionStreamer<vantor::Event>::defaultMaxBytesQueued;
    const auto droppedBefore = streamer.getDroppedEvents();
    for (std::uint64_t b = 1; b <= batches; ++b) {
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
    }
    const auto dropped = streamer.getDroppedEvents() - droppedBefore;
    EXPECT_GT(dropped, 0u) << "its queue took more than it holds";
    PositionCount positions;
    std::uint64_t next = 1;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> firstMissed;
    for (auto frames = alone.receive(5000ms); !frames.empty(); frames = alone.receive(500ms)) {
        ASSERT_TRUE(positions.take(frames));
        if (frames.size() == 1) continue;
        vantor::Event first;
        std::memcpy(static_cast<void*>(&first), frames[1].data(), sizeof first);
        ASSERT_GE(first.source, next) << "batches arrive in order";
        if (first.source != next && !firstMissed) firstMissed = next;
        next = first.source + 1;
        received += perBatch;
    }
    // It read at least up to where its queue filled before it missed any.
    if (!firstMissed) firstMissed = next;
    EXPECT_GT((*firstMissed - 1) * (perBatch * sizeof(vantor::Event)), bound / 8 * 5) << "it missed batches within its queue";
    // The next batch, once it caught up, comes after the position that covers what it missed.
    streamer.put(batchOf(batches + 1, 1));
    streamer.apply();
    for (auto frames = alone.receive(5000ms); frames.size() != 2; frames = alone.receive(5000ms))
        ASSERT_TRUE(positions.take(frames));
    EXPECT_EQ(received + dropped, batches * perBatch);
    EXPECT_EQ(positions.lost, dropped);
}

// What the bound dropped last is counted by a subscriber though the stream then goes quiet (the
// chip stopped firing, the run ended): once the bound has room, the graph sends the position owed.
// Here 150 batches of 8,192 events into a 4 MiB bound, a subscriber that reads only after all of
// them were handled.
TEST(EventStream, WhatTheBoundDroppedIsCountedWhenTheStreamGoesQuiet)
{
    GraphStream stream;
    ASSERT_TRUE(stream.stands(4 << 20));
    auto& streamer = *stream.streamer;
    auto& subscriber = *stream.subscriber;
    auto& graph = stream.graph;
    const auto& input = stream.input;
    const auto handledBefore = streamer.getSentEvents() + streamer.getDroppedEvents();
    const auto droppedBefore = streamer.getDroppedEvents();
    constexpr std::uint64_t total = 150 * 8192;
    ASSERT_TRUE(graph.start());
    for (std::uint64_t b = 1; b <= 150; ++b) input->push(batchOf(b, 8192));
    ASSERT_TRUE(nodetest::waitUntil([&] { return streamer.getSentEvents() + streamer.getDroppedEvents() - handledBefore == total; },
                          30000ms));
    const auto dropped = streamer.getDroppedEvents() - droppedBefore;
    ASSERT_GT(dropped, 0u);
    PositionCount positions;
    std::uint64_t received = 0;
    while (received + positions.lost < total) {
        const auto frames = subscriber.receive(5000ms);
        if (frames.empty()) break;
        ASSERT_TRUE(positions.take(frames));
        if (frames.size() == 2) received += 8192;
    }
    ASSERT_TRUE(graph.stop());
    EXPECT_EQ(received + positions.lost, total) << "received " << received << ", dropped " << dropped;
    EXPECT_EQ(positions.lost, dropped);
}

// A stream with two subscribers: one that reads no more once subscribed, and a receiving node
// that reads, both connected before a test's batches go.
struct StoppedBesideReading {
    // `limit`: the stream's bound (its default without).
    explicit StoppedBesideReading(const std::string& where = "tcp://127.0.0.1:*", std::size_t limit = 0)
        : stopped(bound(streamer, where, limit), 1)
    {
    }

    StreamingProbe streamer;
    RawSubscriber stopped;
    ZMQReceivingNode<vantor::Event> receiver;
    BatchSink reading;

    static std::string bound(StreamingProbe& streamer, const std::string& where, std::size_t limit)
    {
        if (limit) streamer.limitSendQueue(limit);
        streamer.setStreamerEndpoint(where);
        return streamer.streamerEndpoint();
    }

    ::testing::AssertionResult stands()
    {
        if (!subscribed(streamer, stopped)) return ::testing::AssertionFailure() << "the first subscriber never got in";
        while (!stopped.receive(50ms).empty()) {
        }
        if (!receiver.addDestination(reading.getInput())) return ::testing::AssertionFailure() << "no destination";
        receiver.setReceiverEndpoint(streamer.streamerEndpoint());
        for (std::uint64_t attempt = 1; attempt < 2000; ++attempt) {
            streamer.put(batchOf(1000000 + attempt, 1));
            streamer.apply();
            if (reading.next(10ms).has_value()) {
                reading.drain();
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the reader never got a batch";
    }
};

// A subscriber that stopped reading (SIGSTOP, a host gone without a word) holds its queue full,
// or, below a queue's worth, the bound, for as long as it stays so: the stream stays backed up and
// the position owed cannot go, and the graph must not go round for it meanwhile: the streaming
// node has no work until the subscriber reads.
TEST(EventStream, AGraphWhosePositionCannotGoSleepsWhileTheSubscriberIsStopped)
{
    struct Case {
        std::size_t bound;
        std::size_t size;
        bool boundFull;
    };
    for (const auto& [bound, size, boundFull] : {Case{1 << 20, 8192, false}, Case{128 << 10, 1024, true}}) {
        SCOPED_TRACE(boundFull ? "the bound fills" : "its queue fills");
        GraphStream stream;
        ASSERT_TRUE(stream.stands(bound));
        auto& streamer = *stream.streamer;
        ASSERT_TRUE(stream.graph.start());
        // The subscriber reads no more: batches are dropped, and a position is owed.
        std::uint64_t total = 0;
        ASSERT_TRUE(stream.fillWhileStopped(size, total));
        ASSERT_TRUE(nodetest::waitUntil([&] { return !streamer.hasWork(); }, 30000ms))
            << "the graph goes round for a position that cannot go, " << streamer.sendQueueBytes() << " bytes queued";
        // Moving the endpoint meanwhile, and stopping the graph, take no longer than they would otherwise.
        const auto moveStart = std::chrono::steady_clock::now();
        streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
        EXPECT_LT(std::chrono::steady_clock::now() - moveStart, 5000ms);
        const auto stopStart = std::chrono::steady_clock::now();
        ASSERT_TRUE(stream.graph.stop());
        EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 5000ms);
    }
}

// A bound smaller than a message's own cost still lets one message go at a time (alone, any may):
// once the subscriber has taken all, the position owed for the drops goes too, and the graph
// rests again.
TEST(EventStream, WithABoundBelowAMessagesCostThePositionOwedStillGoesOnceTheSocketIsEmpty)
{
    for (const std::size_t bound : {std::size_t{0}, std::size_t{128}}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        graph::EventFilterGraph graph;
        const auto id = graph.addFilterNode("VantorEventStreamer");
        ASSERT_TRUE(id);
        auto& streamer = dynamic_cast<ZMQStreamingNode<vantor::Event>&>(graph.getNode(*id));
        const auto* handle =
            std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(graph.getTypeErasedNodeInputChannel(*id));
        ASSERT_NE(handle, nullptr);
        const auto input = handle->lock();
        streamer.limitSendQueue(bound);
        streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
        RawSubscriber subscriber(streamer.streamerEndpoint(), 1);
        bool in = false;
        for (std::uint64_t attempt = 1000; !in && attempt < 2500; ++attempt) {
            const std::string marker = bytesOf(*batchOf(attempt, 1));
            input->push(batchOf(attempt, 1));
            streamer.apply();
            for (auto frames = subscriber.receive(20ms); !frames.empty() && !in; frames = subscriber.receive(20ms))
                in = frames.size() == 2 && frames[1] == marker;
        }
        ASSERT_TRUE(in) << "the subscriber never got in";
        while (!subscriber.receive(50ms).empty()) {
        }
        const auto handledBefore = streamer.getSentEvents() + streamer.getDroppedEvents();
        const auto droppedBefore = streamer.getDroppedEvents();
        constexpr std::uint64_t total = 50 * 8192;
        ASSERT_TRUE(graph.start());
        for (std::uint64_t b = 1; b <= 50; ++b) input->push(batchOf(b, 8192));
        ASSERT_TRUE(nodetest::waitUntil(
            [&] { return streamer.getSentEvents() + streamer.getDroppedEvents() - handledBefore == total; }, 30000ms));
        const auto dropped = streamer.getDroppedEvents() - droppedBefore;
        ASSERT_GT(dropped, 0u);
        PositionCount positions;
        std::uint64_t received = 0;
        while (received + positions.lost < total) {
            const auto frames = subscriber.receive(5000ms);
            if (frames.empty()) break;
            ASSERT_TRUE(positions.take(frames));
            if (frames.size() == 2) received += 8192;
        }
        ASSERT_TRUE(graph.stop());
        EXPECT_EQ(received + positions.lost, total) << "received " << received << ", dropped " << dropped;
        EXPECT_EQ(positions.lost, dropped);
    }
}

// Two readers of a stream that goes quiet right after the drops, one of them stopped meanwhile
// (whose connection may be ended, and then it connects again): once the stopped one has taken its
// queue in, each counts what it lost, and what it received and lost add up to what the stream
// passed.
TEST(EventStream, BothReadersOfAStreamThatWentQuietCountWhatTheyLostOnceTheStoppedOneReads)
{
    // Over TCP the stopped one's connection may be ended before the bound drops anything; over the
    // local transport the bound drops for both (under ThreadSanitizer the stream may go too slowly
    // for it to): what each counts adds up either way.
    for (const std::string& where : {std::string("tcp://127.0.0.1:*"), localEndpoint()}) {
        SCOPED_TRACE(where);
        const bool local = where.rfind("ipc://", 0) == 0;
        graph::EventFilterGraph graph;
        const auto id = graph.addFilterNode("VantorEventStreamer");
        ASSERT_TRUE(id);
        auto& streamer = dynamic_cast<ZMQStreamingNode<vantor::Event>&>(graph.getNode(*id));
        const auto* handle =
            std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(graph.getTypeErasedNodeInputChannel(*id));
        ASSERT_NE(handle, nullptr);
        const auto input = handle->lock();
        streamer.limitSendQueue(std::size_t{2} << 20);
        streamer.setStreamerEndpoint(where);
        RawSubscriber stopped(streamer.streamerEndpoint(), 1);
        bool in = false;
        for (std::uint64_t attempt = 1000; !in && attempt < 2500; ++attempt) {
            const std::string marker = bytesOf(*batchOf(attempt, 1));
            input->push(batchOf(attempt, 1));
            streamer.apply();
            for (auto frames = stopped.receive(20ms); !frames.empty() && !in; frames = stopped.receive(20ms))
                in = frames.size() == 2 && frames[1] == marker;
        }
        ASSERT_TRUE(in) << "the stopped subscriber never got in";
        while (!stopped.receive(50ms).empty()) {
        }
        ZMQReceivingNode<vantor::Event> receiver;
        BatchSink reading;
        ASSERT_TRUE(receiver.addDestination(reading.getInput()));
        receiver.setReceiverEndpoint(streamer.streamerEndpoint());
        in = false;
        for (std::uint64_t attempt = 1; !in && attempt < 2000; ++attempt) {
            input->push(batchOf(1000000 + attempt, 1));
            streamer.apply();
            in = reading.next(10ms).has_value();
        }
        ASSERT_TRUE(in) << "the reader never got a batch";
        reading.drain();
        // The stopped one counts from here (over TCP a position came when the reader joined).
        PositionCount positions;
        // Over TCP the position is waited for: a loaded machine may run the stopped one's
        // ZeroMQ thread later than one quiet receive.
        for (const auto until = std::chrono::steady_clock::now() + 20s;;) {
            const auto frames = stopped.receive(50ms);
            if (!frames.empty()) ASSERT_TRUE(positions.take(frames));
            else if (local || positions.known || std::chrono::steady_clock::now() > until) break;
        }
        ASSERT_TRUE(local || positions.known);
        std::atomic<std::uint64_t> read{0};
        std::atomic<bool> reads{true};
        std::thread reader([&] {
            while (reads.load())
                if (auto batch = reading.next(10ms); batch && (*batch)->size() == 8192) read += 8192;
        });
        const std::shared_ptr<void> joined(nullptr, [&](void*) {
            reads.store(false);
            reader.join();
        });
        const auto lostBefore = receiver.getDroppedEvents();
        const auto handledBefore = streamer.getSentEvents() + streamer.getDroppedEvents();
        constexpr std::uint64_t total = 200 * 8192;
        ASSERT_TRUE(graph.start());
        for (std::uint64_t b = 1; b <= 200; ++b) input->push(batchOf(b, 8192));
        ASSERT_TRUE(nodetest::waitUntil(
            [&] { return streamer.getSentEvents() + streamer.getDroppedEvents() - handledBefore == total; }, 30000ms));
#if !defined(__SANITIZE_THREAD__)
        if (local) ASSERT_GT(streamer.getDroppedEvents(), 0u);
#endif
        const auto readerLost = [&] { return receiver.getDroppedEvents() - lostBefore; };
        std::uint64_t received = 0;
        while (received + positions.lost < total) {
            const auto frames = stopped.receive(5000ms);
            if (frames.empty()) break;
            ASSERT_TRUE(positions.take(frames));
            if (frames.size() == 2 && frames[1].size() == 8192 * sizeof(vantor::Event)) received += 8192;
        }
        EXPECT_EQ(received + positions.lost, total) << "the stopped one: received " << received;
        EXPECT_TRUE(nodetest::waitUntil([&] { return read.load() + readerLost() == total; }, 10000ms))
            << "the reader: read " << read.load() << ", lost " << readerLost();
        ASSERT_TRUE(graph.stop());
    }
}

// At batches of 110,000 events (4.4 MB) one stopped subscriber would fill the bound in 15 batches,
// and then every batch would be dropped for the subscriber that reads too.
TEST(EventStream, AStoppedSubscriberCostsTheReaderNothingAtLargeBatches)
{
    StoppedBesideReading stream;
    ASSERT_TRUE(stream.stands());
    auto& [streamer, stopped, receiver, reading] = stream;
    constexpr std::size_t perBatch = 110000;
    for (std::uint64_t b = 1; b <= 40; ++b) {
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
        auto batch = reading.next(10000ms);
        ASSERT_TRUE(batch) << "batch " << b << " did not reach the reading subscriber; the stream dropped "
                           << streamer.getDroppedEvents() << " events, the reader counts " << receiver.getDroppedEvents()
                           << " lost";
        ASSERT_EQ((*batch)->front().source, b);
    }
    EXPECT_EQ(streamer.getDroppedEvents(), 0u);
}

// The process is the program's: whatever the subscribers do (one joins that counts from positions,
// one stops beside one that reads, past what its queue holds), the stream lists none of the
// process's descriptors and duplicates none.
TEST(EventStream, ThePublisherTouchesNoDescriptorOfTheProcess)
{
    const int listed = descriptorListings.load();
    const int duplicated = descriptorDuplicates.load();
    {
        StoppedBesideReading stream;
        ASSERT_TRUE(stream.stands());
        auto& [streamer, stopped, receiver, reading] = stream;
        RawSubscriber counting(streamer.streamerEndpoint(), 0, true);
        ASSERT_TRUE(subscribed(streamer, counting));
        reading.drain();
        // 100 MB, far past the stopped one's queue.
        for (std::uint64_t b = 1; b <= 2500; ++b) {
            streamer.put(batchOf(b, 1024));
            streamer.apply();
            auto batch = reading.next(10000ms);
            ASSERT_TRUE(batch) << "batch " << b << " did not reach the reader";
            ASSERT_EQ((*batch)->front().source, b);
            while (!counting.receive(0ms).empty()) {
            }
        }
        EXPECT_EQ(streamer.getDroppedEvents(), 0u);
    }
    EXPECT_EQ(descriptorListings.load() - listed, 0) << "the process's descriptors were listed";
    EXPECT_EQ(descriptorDuplicates.load() - duplicated, 0) << "descriptors were duplicated";
}

// A bound that holds less than a subscriber's queue (here 128 KiB, three batches): one that stops
// reading fills the bound, which then drops batches for every subscriber: each one learns from the
// stream's positions how many events never reached it, as many as truly never arrived.
TEST(EventStream, EverySubscriberLearnsHowMuchItLostWhileAnotherDoesNotRead)
{
    StoppedBesideReading stream("tcp://127.0.0.1:*", 128 << 10);
    ASSERT_TRUE(stream.stands());
    auto& [streamer, stopped, receiver, reading] = stream;

    // 100 MB, far past the bound and the connections' buffers: each batch the stream does not
    // drop reaches the reading subscriber before the next goes.
    constexpr std::size_t perBatch = 1024;
    constexpr std::uint64_t batches = 2500;
    const auto droppedBefore = streamer.getDroppedEvents();
    std::uint64_t read = 0;
    for (std::uint64_t b = 1; b <= batches; ++b) {
        const auto dropped = streamer.getDroppedEvents();
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
        if (streamer.getDroppedEvents() != dropped) continue;
        auto batch = reading.next(10000ms);
        ASSERT_TRUE(batch) << "batch " << b << " of " << batches << " was sent and did not reach the reader";
        ASSERT_EQ((*batch)->size(), perBatch);
        ASSERT_EQ((*batch)->front().source, b);
        read += perBatch;
    }
    const auto dropped = streamer.getDroppedEvents() - droppedBefore;
    EXPECT_GT(dropped, 0u) << "the stopped subscriber filled the bound";

    // The other one reads now: batches from the start, then a gap, then the newest.
    std::vector<bool> arrived(batches + 2, false);
    PositionCount positions;
    std::uint64_t firstSeen = 0;
    auto take = [&](const std::vector<std::string>& frames) {
        ASSERT_TRUE(positions.take(frames));
        if (frames.size() != 2) return;
        vantor::Event first;
        std::memcpy(static_cast<void*>(&first), frames[1].data(), sizeof first);
        if (first.source <= batches + 1) arrived[first.source] = true;
        if (firstSeen == 0 && first.source <= batches + 1) firstSeen = first.source;
    };
    while (streamer.sendQueueBytes() > 0) {
        const auto frames = stopped.receive(5000ms);
        ASSERT_FALSE(frames.empty()) << "the socket holds " << streamer.sendQueueBytes() << " bytes still";
        take(frames);
    }
    // The next batch comes after the position that covers the last drops.
    streamer.put(batchOf(batches + 1, perBatch));
    streamer.apply();
    while (!arrived[batches + 1]) {
        const auto frames = stopped.receive(5000ms);
        ASSERT_FALSE(frames.empty());
        take(frames);
    }
    auto last = reading.next(10000ms);
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)->front().source, batches + 1);
    std::uint64_t missing = 0;
    for (std::uint64_t b = 1; b <= batches; ++b) missing += arrived[b] ? 0 : perBatch;
    EXPECT_EQ(firstSeen, 1u);
    EXPECT_GE(missing, dropped);
    EXPECT_LT(missing, batches * perBatch);
    EXPECT_EQ(positions.lost, missing);
    EXPECT_EQ(read + receiver.getDroppedEvents(), batches * perBatch) << "the reader counts what it lost";
    EXPECT_EQ(receiver.getDroppedEvents(), dropped);

    // A receiving node counts them the same way; a position behind what arrived (another
    // publisher) starts the count afresh.
    RawPublisher publisher;
    ZMQReceivingNode<vantor::Event> counting;
    BatchSink sink;
    ASSERT_TRUE(listening(publisher, counting, sink));
    auto position = [&](std::uint64_t value) { publisher.send({headerBytes(value)}); };
    position(100);
    publisher.sendBatch(1, 5);
    position(110); // 5 lost
    publisher.sendBatch(2, 3);
    position(50); // another stream: nothing counted
    publisher.sendBatch(3, 2);
    position(60); // 8 lost
    publisher.sendBatch(4, 1);
    for (std::uint64_t source = 1; source <= 4; ++source) {
        auto batch = sink.next();
        ASSERT_TRUE(batch);
        EXPECT_EQ((*batch)->front().source, source);
    }
    EXPECT_EQ(counting.getDroppedEvents(), 13u);
}

// A reader that keeps up, far behind all the same: what is in flight to it, 22 MiB, waits on the
// socket (the graph's thread outpaces ZeroMQ's, as it does whenever that thread writes to the kernel
// slower than batches come). Batch after batch it takes the oldest; it must lose nothing, and the
// stream carries batches only.
TEST(EventStream, AReaderThatKeepsUpWithMuchInFlightLosesNothing)
{
    StreamingProbe streamer;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber behind(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, behind));
    while (!behind.receive(50ms).empty()) {
    }
    constexpr std::size_t perBatch = 1024;
    constexpr std::uint64_t inFlight = (std::uint64_t{22} << 20) / (perBatch * sizeof(vantor::Event) + 256);
    constexpr std::uint64_t batches = 4 * inFlight;
    std::uint64_t next = 1;
    std::uint64_t positions = 0;
    const auto takeOne = [&] {
        for (;;) {
            const auto frames = behind.receive(5000ms);
            if (frames.size() == 1) {
                ++positions;
                continue;
            }
            if (frames.size() != 2) return ::testing::AssertionFailure() << "nothing came after batch " << next - 1;
            vantor::Event first;
            std::memcpy(static_cast<void*>(&first), frames[1].data(), sizeof first);
            if (first.source != next) return ::testing::AssertionFailure() << "batch " << first.source << " came for " << next;
            ++next;
            return ::testing::AssertionSuccess();
        }
    };
    for (std::uint64_t b = 1; b <= batches; ++b) {
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
        if (b > inFlight) ASSERT_TRUE(takeOne());
    }
    while (next <= batches) ASSERT_TRUE(takeOne());
    EXPECT_EQ(streamer.getDroppedEvents(), 0u);
    EXPECT_EQ(positions, 0u);
}

// A subscriber that pauses beside one that reads (a busy thread, a process descheduled) and reads
// again while its queue still has room (a quarter of the bound held): nothing was dropped, and it
// loses nothing; only one that fills its queue misses batches.
TEST(EventStream, ASubscriberThatPausesWhileTheBoundHasRoomLosesNothing)
{
    StoppedBesideReading stream;
    ASSERT_TRUE(stream.stands());
    auto& [streamer, paused, receiver, reading] = stream;
    Arrivals arrivals(10000);
    ASSERT_TRUE(arrivals.takeWhatItHolds(paused));

    // Its pause: batches of a quarter of the bound, at 1,000,000 events a second (0.4 s).
    constexpr std::size_t perBatch = 1024;
    constexpr std::size_t bound = graph::stream::ZMQFastCollectionStreamer<vantor::Event>::defaultMaxBytesQueued;
    constexpr std::uint64_t last = bound / 4 / (perBatch * sizeof(vantor::Event) + 256);
    std::size_t most = 0;
    auto paced = std::chrono::steady_clock::now();
    for (std::uint64_t b = 1; b <= last; ++b) {
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
        most = std::max(most, streamer.sendQueueBytes());
        std::this_thread::sleep_until(paced += 1ms);
        auto batch = reading.next(10000ms);
        ASSERT_TRUE(batch) << "batch " << b << " did not reach the reader";
        ASSERT_EQ((*batch)->front().source, b);
    }
    EXPECT_GT(most, bound / 8) << "the pause was shorter than an eighth of the bound";
    // It reads again: everything, then markers until one reaches it.
    ASSERT_TRUE(arrivals.takeWhatItHolds(paused));
    const std::uint64_t firstMarker = last + 1;
    ASSERT_TRUE(markUntilBack(streamer, paused, arrivals, firstMarker)) << "the paused one";
    std::uint64_t missing = 0;
    for (std::uint64_t b = 1; b < firstMarker; ++b) missing += arrivals.arrived[b] ? 0 : perBatch;
    EXPECT_EQ(streamer.getDroppedEvents(), 0u);
    EXPECT_EQ(missing, 0u) << "it missed batches though its queue had room";
    EXPECT_EQ(arrivals.positions.lost, missing);
    EXPECT_EQ(receiver.getDroppedEvents(), 0u);
}

// A subscriber that stops reading beside one that reads fills its own queue, and then misses what
// comes: the reader loses nothing, over TCP and over the local transport alike. The stopped one,
// reading again, takes what its queue held and counts from the positions exactly the events that
// never reached it.
TEST(EventStream, AStoppedSubscriberLosesOnlyItsOwnShareAndCountsIt)
{
    for (const std::string& where : {std::string("tcp://127.0.0.1:*"), localEndpoint()}) {
        SCOPED_TRACE(where);
        StoppedBesideReading stream(where);
        ASSERT_TRUE(stream.stands());
        auto& [streamer, stopped, receiver, reading] = stream;
        constexpr std::size_t perBatch = 1024;
        constexpr std::uint64_t batches = 2500;
        constexpr std::uint64_t firstMarker = batches + 1;
        Arrivals arrivals(firstMarker + 2000);
        ASSERT_TRUE(arrivals.takeWhatItHolds(stopped));
        ASSERT_TRUE(arrivals.positions.known) << "no position came when the reader joined";

        // 100 MB, far past the 64 MiB bound and the connections' buffers.
        for (std::uint64_t b = 1; b <= batches; ++b) {
            streamer.put(batchOf(b, perBatch));
            streamer.apply();
            auto batch = reading.next(10000ms);
            ASSERT_TRUE(batch) << "batch " << b << " did not reach the reader; the stream dropped "
                               << streamer.getDroppedEvents() << " and holds " << streamer.sendQueueBytes() << " bytes";
            ASSERT_EQ((*batch)->front().source, b);
        }
        EXPECT_EQ(streamer.getDroppedEvents(), 0u);

        // Markers after the batches, until one reaches the stopped one, back.
        ASSERT_TRUE(arrivals.takeWhatItHolds(stopped));
        ASSERT_TRUE(markUntilBack(streamer, stopped, arrivals, firstMarker)) << "the stopped one";
        std::uint64_t missing = 0;
        for (std::uint64_t b = 1; b <= arrivals.lastArrived; ++b)
            if (!arrivals.arrived[b]) missing += b < firstMarker ? perBatch : 1;
        EXPECT_GT(missing, 0u) << "its queue did not fill";
        EXPECT_EQ(arrivals.positions.lost, missing);
        EXPECT_EQ(receiver.getDroppedEvents(), 0u) << "the reader counts losses";
        EXPECT_EQ(streamer.getDroppedEvents(), 0u);
    }
}

// A subscriber alone gets a position when it joins only if it counts from them: a plain one reads two
// frames a message as it always did; one that counts (a receiving node) has a position from before
// anything it may lose, the events handed before it.
TEST(EventStream, ASubscriberAloneGetsAPositionWhenItJoinsOnlyIfItCountsFromThem)
{
    for (const bool counts : {false, true}) {
        SCOPED_TRACE(counts ? "one that counts from positions" : "a plain subscriber");
        StreamingProbe streamer;
        streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
        RawSubscriber alone(streamer.streamerEndpoint(), 0, counts);
        // One-event batches numbered from 1: a position before batch b is b - 1.
        std::vector<std::vector<std::string>> got;
        std::size_t batchesGot = 0;
        for (std::uint64_t b = 1; batchesGot < 10; ++b) {
            ASSERT_LT(b, 3000u) << "it never got in";
            streamer.put(batchOf(b, 1));
            streamer.apply();
            for (auto frames = alone.receive(10ms); !frames.empty(); frames = alone.receive(10ms)) {
                batchesGot += frames.size() == 2 ? 1 : 0;
                if (batchesGot > 0 || frames.size() != 2) got.push_back(std::move(frames));
            }
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> positions; // (position, the batch after it)
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_TRUE(got[i].size() == 2 || (got[i].size() == 1 && got[i][0].size() == 8)) << "message " << i;
            if (got[i].size() != 1) continue;
            ASSERT_LT(i + 1, got.size()) << "a batch comes after the position";
            std::uint64_t position;
            std::memcpy(&position, got[i][0].data(), 8);
            vantor::Event next;
            std::memcpy(static_cast<void*>(&next), got[i + 1][1].data(), sizeof next);
            positions.emplace_back(position, next.source);
        }
        if (!counts) {
            EXPECT_TRUE(positions.empty()) << positions.size() << " positions";
            continue;
        }
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0].first, positions[0].second - 1) << "the events handed before it";
        EXPECT_EQ(streamer.getDroppedEvents(), 0u);
    }
}

// One that counts from positions read alone and stopped: its queue filled, and what came then
// reached nobody (the stream counts it dropped); another joins meanwhile, whose queue is its own:
// it reads every batch from then on. The stopped one, reading again, counts from the position it
// got when it joined exactly the events that never reached it.
TEST(EventStream, AReaderStoppedWhileAloneCostsOneThatJoinsNothingAndCountsItsLoss)
{
    StreamingProbe streamer;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber stopped(streamer.streamerEndpoint(), 1, true);
    std::vector<std::size_t> sizes(20000, 0);
    std::uint64_t number = 0;
    auto put = [&](std::size_t events) {
        sizes[++number] = events;
        streamer.put(batchOf(number, events));
        streamer.apply();
        return number;
    };
    Arrivals arrivals(sizes.size());
    while (arrivals.lastArrived == 0) {
        ASSERT_LT(number, 3000u) << "it never got in";
        put(1);
        for (auto frames = stopped.receive(10ms); !frames.empty(); frames = stopped.receive(10ms))
            ASSERT_TRUE(arrivals.take(frames));
    }
    ASSERT_TRUE(arrivals.takeWhatItHolds(stopped));
    EXPECT_TRUE(arrivals.positions.known) << "no position came when it joined alone";
    // What it lost is counted from here on.
    const std::uint64_t readTo = arrivals.lastArrived;

    // It stops: 80 MB, past the 64 MiB bound and its connection's buffers.
    for (int b = 0; b < 2000; ++b) put(1024);
    const auto droppedAlone = streamer.getDroppedEvents();
    EXPECT_GT(droppedAlone, 0u) << "its queue never filled";

    ZMQReceivingNode<vantor::Event> receiver;
    BatchSink reading;
    ASSERT_TRUE(receiver.addDestination(reading.getInput()));
    receiver.setReceiverEndpoint(streamer.streamerEndpoint());
    bool in = false;
    while (!in) {
        ASSERT_LT(number, 8000u) << "the one that joined never got a batch; the stream dropped "
                                  << streamer.getDroppedEvents() << " and holds " << streamer.sendQueueBytes();
        put(1);
        in = reading.next(10ms).has_value();
    }
    reading.drain();
    const auto droppedThen = streamer.getDroppedEvents();
    for (int b = 0; b < 1500; ++b) {
        const auto sent = put(1024);
        auto batch = reading.next(10000ms);
        ASSERT_TRUE(batch) << "batch " << sent << " did not reach the one that joined; the stream dropped "
                           << streamer.getDroppedEvents() - droppedThen;
        ASSERT_EQ((*batch)->front().source, sent);
    }
    EXPECT_EQ(streamer.getDroppedEvents(), droppedThen);
    EXPECT_EQ(receiver.getDroppedEvents(), 0u);

    // It reads again: what its queue held, then what comes.
    ASSERT_TRUE(arrivals.takeWhatItHolds(stopped));
    const std::uint64_t firstMarker = number + 1;
    for (auto marker = firstMarker; marker < sizes.size(); ++marker) sizes[marker] = 1;
    ASSERT_TRUE(markUntilBack(streamer, stopped, arrivals, firstMarker)) << "the stopped one";
    std::uint64_t missing = 0;
    for (std::uint64_t b = readTo + 1; b <= arrivals.lastArrived; ++b) missing += arrivals.arrived[b] ? 0 : sizes[b];
    EXPECT_GT(missing, droppedAlone) << "it missed nothing while the other read";
    EXPECT_EQ(arrivals.positions.lost, missing);
}

// A stopped subscriber that missed batches reads again while the stream is quiet (the run ended
// meanwhile): the position it needs, the one that ends the backed-up stream, goes once it has taken
// its queue in, not with a next batch that may never come. The one that read lost nothing.
TEST(EventStream, AStoppedSubscriberThatReadsAgainWhileTheStreamIsQuietCountsWhatItLost)
{
    constexpr std::size_t bound = 8 << 20;
    GraphStream stream;
    ASSERT_TRUE(stream.stands(bound));
    auto stopped = std::move(stream.subscriber);
    ASSERT_TRUE(stream.subscribe());
    auto& reading = *stream.subscriber;
    PositionCount positions;
    for (auto frames = stopped->receive(50ms); !frames.empty(); frames = stopped->receive(50ms))
        ASSERT_TRUE(positions.take(frames));
    std::atomic<std::uint64_t> read{0};
    std::atomic<bool> reads{true};
    std::thread reader([&] {
        while (reads.load())
            if (const auto frames = reading.receive(10ms); frames.size() == 2 && frames[1].size() == 8192 * 40)
                read += 8192;
    });
    const auto start = stream.handled();
    ASSERT_TRUE(stream.graph.start());
    // 32 MB, four bounds, each batch once the reader has the one before (its queue is its own).
    constexpr std::uint64_t total = 100 * 8192;
    for (std::uint64_t b = 1; b <= 100; ++b) {
        stream.input->push(batchOf(b, 8192));
        ASSERT_TRUE(nodetest::waitUntil([&] { return stream.handled() - start == b * 8192; }, 30000ms));
        ASSERT_TRUE(nodetest::waitUntil([&] { return read.load() == b * 8192; }, 30000ms)) << "batch " << b;
    }
    EXPECT_EQ(stream.streamer->getDroppedEvents(), 0u);
    EXPECT_TRUE(nodetest::waitUntil([&] { return read.load() == total; }, 10000ms)) << "the reader read " << read.load();
    std::uint64_t received = 0;
    while (received + positions.lost < total) {
        const auto frames = stopped->receive(10000ms);
        if (frames.empty()) break;
        ASSERT_TRUE(positions.take(frames));
        if (frames.size() == 2 && frames[1].size() == 8192 * 40) received += 8192;
    }
    EXPECT_EQ(received + positions.lost, total) << "the stopped one received " << received;
    EXPECT_LT(received, total) << "its queue did not fill";
    ASSERT_TRUE(stream.graph.stop());
    reads.store(false);
    reader.join();
}

// The watch's thread does not come with a fork: a child that lets the watch go (as its streamer
// goes at the child's exit) ends, whether the thread waited on the socket or on its owner then.
TEST(SocketNews, AWatchLetGoInAForkedChildWaitsForNoThread)
{
    for (const bool told : {false, true}) {
        SCOPED_TRACE(told ? "waiting for its owner to look" : "waiting on the socket");
        const int news = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(news, 0);
        std::atomic<int> tells{0};
        auto watch = std::make_unique<graph::stream::NewsWatch>(news, [&] { ++tells; });
        if (told) {
            const std::uint64_t one = 1;
            ASSERT_EQ(::write(news, &one, sizeof one), static_cast<ssize_t>(sizeof one));
            ASSERT_TRUE(nodetest::waitUntil([&] { return tells.load() == 1; }, 10000ms));
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            watch.reset();
            ::_exit(0);
        }
        int status = -1;
        const bool ended = nodetest::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000ms);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the child hangs letting the watch go";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        watch.reset();
        ::close(news);
    }
}

// A slow subscriber fills its queue (it reads, at half the stream's pace); a reader that keeps up
// pauses for 50 batches meanwhile (a busy thread, a process descheduled), as the stream holds three
// eighths of the bound: its own queue has room, and it must lose nothing.
TEST(EventStream, AReaderThatPausesBrieflyWhileASlowOneHoldsTheBoundLosesNothing)
{
    StreamingProbe streamer;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    // The brief one first: the slow one's joining tells it a position.
    RawSubscriber brief(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, brief));
    RawSubscriber slow(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, slow));
    while (!slow.receive(50ms).empty()) {
    }
    PositionCount positions;
    for (auto frames = brief.receive(50ms); !frames.empty(); frames = brief.receive(50ms))
        ASSERT_TRUE(positions.take(frames));
    std::atomic<bool> running{true};
    std::atomic<bool> paused{false};
    std::vector<bool> arrived(20000, false);
    std::atomic<std::uint64_t> lastArrived{0};
    // The slow one takes one message for every two batches sent.
    std::atomic<std::uint64_t> sent{0};
    std::thread slowReader([&] {
        for (std::uint64_t taken = 0; running.load();) {
            if (!nodetest::waitUntil([&] { return !running.load() || sent.load() >= 2 * (taken + 1); }, 1000ms)) continue;
            if (!slow.receive(20ms).empty()) ++taken;
        }
    });
    std::thread briefReader([&] {
        while (running.load()) {
            if (paused.load()) {
                (void)nodetest::waitUntil([&] { return !paused.load() || !running.load(); }, 1000ms);
                continue;
            }
            const auto frames = brief.receive(5ms);
            if (frames.empty() || !positions.take(frames) || frames.size() != 2) continue;
            vantor::Event first;
            std::memcpy(static_cast<void*>(&first), frames[1].data(), sizeof first);
            if (first.source < arrived.size()) {
                arrived[first.source] = true;
                lastArrived.store(first.source);
            }
        }
    });
    struct Joined {
        std::atomic<bool>& running;
        std::thread& a;
        std::thread& b;
        void stop()
        {
            running.store(false);
            for (auto* thread : {&a, &b})
                if (thread->joinable()) thread->join();
        }
        ~Joined() { stop(); }
    } joined{running, slowReader, briefReader};

    // 1,000 batches of 1,024 events a second; the brief pause once the slow one holds three eighths
    // of the bound.
    constexpr std::size_t perBatch = 1024;
    constexpr std::size_t bound = graph::stream::ZMQFastCollectionStreamer<vantor::Event>::defaultMaxBytesQueued;
    std::uint64_t pausedAt = 0;
    std::uint64_t last = 0;
    auto paced = std::chrono::steady_clock::now();
    for (std::uint64_t b = 1; b < 15000; ++b) {
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
        sent.store(b);
        last = b;
        const auto queued = streamer.sendQueueBytes();
        if (pausedAt == 0 && queued > bound / 8 * 3) {
            pausedAt = b;
            paused.store(true);
        }
        if (pausedAt != 0 && b == pausedAt + 50) paused.store(false);
        if ((pausedAt != 0 && b >= pausedAt + 150) || queued > bound / 8 * 7) break;
        std::this_thread::sleep_until(paced += 1ms);
    }
    ASSERT_NE(pausedAt, 0u) << "the slow one never held three eighths of the bound";
    paused.store(false);
    EXPECT_EQ(streamer.getDroppedEvents(), 0u);
    // Markers until one reaches the brief one.
    const std::uint64_t firstMarker = last + 1;
    for (std::uint64_t marker = firstMarker; lastArrived.load() < firstMarker; ++marker) {
        ASSERT_LT(marker, arrived.size()) << "the brief one never got a marker";
        streamer.put(batchOf(marker, 1));
        streamer.apply();
        (void)nodetest::waitUntil([&] { return lastArrived.load() >= marker; }, 20ms);
    }
    joined.stop();
    std::uint64_t missing = 0;
    for (std::uint64_t b = 1; b < lastArrived.load(); ++b) missing += arrived[b] ? 0 : b < firstMarker ? perBatch : 1;
    EXPECT_EQ(positions.lost, missing);
    EXPECT_EQ(missing, 0u) << "the brief one missed batches while the slow one held the bound (pause at batch "
                           << pausedAt << " of " << last << ")";
}

// A reader that stops reading for 24 MiB of the stream (a loaded machine deschedules it for 150 ms
// at 160 MB/s) while a stopped one holds all its queue already: the stopped one's holding takes
// nothing of the reader's queue, which is more than the reader fell behind by however little of
// its reads ZeroMQ has heard of (half a queue).
TEST(EventStream, AReaderThatFallsBehindBesideAStoppedOneLosesNothingWithinItsQueue)
{
    StreamingProbe streamer;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber reader(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, reader));
    RawSubscriber stopped(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, stopped));
    while (!stopped.receive(50ms).empty()) {
    }
    PositionCount positions;
    for (auto frames = reader.receive(50ms); !frames.empty(); frames = reader.receive(50ms))
        ASSERT_TRUE(positions.take(frames));
    constexpr std::size_t perBatch = 1024;
    constexpr std::size_t bound = graph::stream::ZMQFastCollectionStreamer<vantor::Event>::defaultMaxBytesQueued;
    // Three bounds, each batch once the reader has it: the stopped one's queue is full, and it
    // misses the rest.
    const std::uint64_t filled = 3 * bound / (perBatch * sizeof(vantor::Event));
    std::vector<bool> arrived(filled + 5000, false);
    std::uint64_t lastArrived = 0;
    const auto take = [&](const std::vector<std::string>& frames) {
        if (!positions.take(frames) || frames.size() != 2) return;
        vantor::Event first;
        std::memcpy(static_cast<void*>(&first), frames[1].data(), sizeof first);
        if (first.source < arrived.size()) {
            arrived[first.source] = true;
            lastArrived = std::max<std::uint64_t>(lastArrived, first.source);
        }
    };
    std::uint64_t b = 1;
    for (; b <= filled; ++b) {
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
        while (lastArrived < b) {
            const auto frames = reader.receive(30000ms);
            ASSERT_FALSE(frames.empty()) << "batch " << b << " never reached the reader";
            take(frames);
        }
    }
    // 600 batches of 40 KiB, 6,600 messages as they weigh, while the reader reads nothing.
    const std::uint64_t firstMarker = b + 600;
    for (; b < firstMarker; ++b) {
        streamer.put(batchOf(b, perBatch));
        streamer.apply();
    }
    // Markers until one reaches it, read as it catches up.
    for (std::uint64_t marker = firstMarker; lastArrived < firstMarker; ++marker) {
        ASSERT_LT(marker, arrived.size()) << "the reader never got a marker";
        streamer.put(batchOf(marker, 1));
        streamer.apply();
        for (auto frames = reader.receive(20ms); !frames.empty() && lastArrived < marker; frames = reader.receive(20ms))
            take(frames);
    }
    std::uint64_t missing = 0;
    for (std::uint64_t source = 1; source < lastArrived; ++source)
        missing += arrived[source] ? 0 : source < firstMarker ? perBatch : 1;
    EXPECT_EQ(positions.lost, missing);
    EXPECT_EQ(streamer.getDroppedEvents(), 0u) << "the bound dropped batches for both";
    EXPECT_EQ(missing, 0u) << "the reader lost batches to the stopped one";
}

// A subscriber that stopped goes away (its process ends) while the stream holds its queue, and the
// streaming node goes right after (its graph let go, the program's end): the node's context ends
// at once, however much was queued for the one that went, time after time.
TEST(EventStream, AStreamerGoesAtOnceAfterASubscriberWithAFullQueueWent)
{
    const int status = forktest::statusOfChild([] {
        // Four streams at once, each going through its rounds (fewer under the thread sanitizer,
        // which runs them about ten times slower than the child's 20 s allow).
#if defined(__SANITIZE_THREAD__)
        constexpr int rounds = 10;
#else
        constexpr int rounds = 80;
#endif
        std::atomic<int> failed{0};
        std::vector<std::thread> streams;
        for (int s = 0; s < 4; ++s)
            streams.emplace_back([&failed] {
                for (int round = 0; round < rounds; ++round) {
                    auto streamer = std::make_unique<StreamingProbe>();
                    streamer->setStreamerEndpoint("tcp://127.0.0.1:*");
                    auto gone = std::make_unique<RawSubscriber>(streamer->streamerEndpoint(), 1);
                    if (!subscribed(*streamer, *gone)) {
                        ++failed;
                        return;
                    }
                    // Past what its queue holds.
                    for (std::uint64_t b = 1; b <= 1600; ++b) {
                        streamer->put(batchOf(b, 1024));
                        streamer->apply();
                    }
                    gone.reset();
                    streamer.reset();
                }
            });
        for (auto& stream : streams) stream.join();
        return failed.load() == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << (status == -1 ? "a streaming node's end hung" : "the child failed");
}

// Every event that left the input was sent or dropped, and the counts stay with the node
// when it moves to another endpoint.
TEST(EventStream, SentAndDroppedEventsAddUpAcrossEndpoints)
{
    StreamingProbe streamer;
    EXPECT_EQ(streamer.getSentEvents(), 0u);
    streamer.limitSendQueue(std::size_t{1} << 20);
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    RawSubscriber first(streamer.streamerEndpoint(), 1);
    ASSERT_TRUE(subscribed(streamer, first));
    const auto before = streamer.getSentEvents() + streamer.getDroppedEvents();
    // 65 MB to a subscriber that does not read: far more than the bound and the connection's buffers.
    const auto batch = batchOf(8, 16384);
    for (int i = 0; i < 100; ++i) {
        streamer.put(batch);
        streamer.apply();
    }
    EXPECT_EQ(streamer.queued(), 0u);
    EXPECT_GT(streamer.getDroppedEvents(), 0u);
    EXPECT_EQ(streamer.getSentEvents() + streamer.getDroppedEvents() - before, 100u * 16384);

    const auto sent = streamer.getSentEvents();
    const auto dropped = streamer.getDroppedEvents();
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    EXPECT_EQ(streamer.getSentEvents(), sent) << "the old endpoint's count stays";
    EXPECT_EQ(streamer.getDroppedEvents(), dropped);
    streamer.put(batchOf(9, 3));
    streamer.apply();
    EXPECT_EQ(streamer.getSentEvents(), sent + 3) << "sent without a subscriber: ZeroMQ took it";
}

TEST(EventStream, MovingToAnEndpointInUseFailsAndKeepsThePublisher)
{
    StreamingProbe streamer;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    const std::string endpoint = streamer.streamerEndpoint();
    EXPECT_THROW(streamer.setStreamerEndpoint(endpoint), zmq::error_t);
    EXPECT_THROW(streamer.setStreamerEndpoint("not an endpoint"), zmq::error_t);
    EXPECT_EQ(streamer.streamerEndpoint(), endpoint);

    RawSubscriber subscriber(endpoint);
    ASSERT_TRUE(subscribed(streamer, subscriber));
    streamer.put(batchOf(4, 1));
    streamer.apply();
    const auto frames = subscriber.receive();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], bytesOf(*batchOf(4, 1)));
}

// Each bad message is refused whole; the receiver goes on with the next good one.
TEST(EventStream, ReceiverRefusesMalformedMessagesAndGoesOn)
{
    RawPublisher publisher;
    ZMQReceivingNode<vantor::Event> receiver;
    BatchSink sink;
    ASSERT_TRUE(listening(publisher, receiver, sink));

    const std::string record = bytesOf(*batchOf(5, 1));
    const struct {
        const char* name;
        std::vector<std::string> frames;
    } cases[] = {
        {"header of 7 bytes", {std::string(7, '\1'), record}},
        {"header of 9 bytes", {std::string(9, '\1'), record}},
        {"empty header", {std::string(), record}},
        {"body of 85 bytes", {headerBytes(1), std::string(85, '\2')}},
        {"body of 39 bytes", {headerBytes(1), std::string(39, '\2')}},
        {"header only", {headerBytes(1)}},
        {"three frames", {headerBytes(1), record, record}},
    };
    std::uint64_t marker = 100;
    for (const auto& c : cases) {
        publisher.send(c.frames);
        publisher.sendBatch(++marker, 2);
        auto batch = sink.next();
        ASSERT_TRUE(batch) << c.name << ": the good message after it did not arrive";
        ASSERT_EQ((*batch)->size(), 2u) << c.name;
        EXPECT_EQ((*batch)->front(), batchOf(marker, 2)->front()) << c.name;
    }

    // An empty body is a batch of no events, forwarded like any other.
    publisher.send({headerBytes(1), std::string()});
    auto empty = sink.next();
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)->empty());
}

TEST(EventStream, ReceiverDestinationsAndEndpointReplacement)
{
    RawPublisher first;
    RawPublisher second;
    ZMQReceivingNode<vantor::Event> receiver;
    BatchSink sink;
    // Added again, listed once: each batch arrives once.
    ASSERT_TRUE(receiver.addDestination(sink.getInput()));
    EXPECT_TRUE(receiver.addDestination(sink.getInput()));
    EXPECT_FALSE(receiver.addDestination(kestrum::BoxedPtr{}));

    receiver.setReceiverEndpoint(first.endpoint);
    ASSERT_TRUE(warmUp(first, sink));
    first.sendBatch(1, 1);
    EXPECT_TRUE(sink.next());
    EXPECT_FALSE(sink.next(100ms));

    receiver.setReceiverEndpoint(second.endpoint);
    EXPECT_THROW(receiver.setReceiverEndpoint("tcp://"), zmq::error_t);
    ASSERT_TRUE(warmUp(second, sink));
    first.sendBatch(2, 1);
    EXPECT_FALSE(sink.next(200ms)) << "the first endpoint is no longer listened to";

    EXPECT_TRUE(receiver.removeDestination(sink.getInput()));
    EXPECT_FALSE(receiver.removeDestination(sink.getInput()));
    second.sendBatch(3, 1);
    EXPECT_FALSE(sink.next(200ms));
}

// A burst is handed on in groups; every batch still arrives on its own, whole and in
// order, its consumer its only holder. The consumer keeps every other batch and lets
// the rest go, so later batches reuse those vectors: never one it still holds.
TEST(EventStream, ABurstArrivesAsSentAndHeldBatchesStayIntact)
{
    RawPublisher publisher;
    ZMQReceivingNode<vantor::Event> receiver;
    BatchSink sink;
    ASSERT_TRUE(listening(publisher, receiver, sink));

    // Small batches past any group's count, and large ones past its bytes.
    const auto sizeOf = [](std::uint64_t i) -> std::size_t { return i % 50 == 7 ? 150'000 : 1 + i % 5; };
    constexpr std::uint64_t perBurst = 150;
    std::vector<std::pair<std::uint64_t, Batch>> kept;
    for (std::uint64_t first = 0; first < 3 * perBurst; first += perBurst) {
        for (std::uint64_t i = first; i < first + perBurst; ++i) publisher.sendBatch(i, sizeOf(i));
        for (std::uint64_t i = first; i < first + perBurst; ++i) {
            auto batch = sink.next(5000ms);
            ASSERT_TRUE(batch) << "batch " << i << " did not arrive";
            ASSERT_EQ(**batch, *batchOf(i, sizeOf(i))) << "batch " << i;
            EXPECT_EQ(batch->use_count(), 1) << "batch " << i << ": the receiver let go of it when handing it on";
            if (i % 2 == 0) kept.emplace_back(i, std::move(*batch));
        }
    }
    for (const auto& [i, batch] : kept) ASSERT_EQ(*batch, *batchOf(i, sizeOf(i))) << "kept batch " << i;
    EXPECT_FALSE(sink.next(100ms));
}

// Another process streams through its streaming node; every field of every record
// arrives as it was written there.
TEST(EventStream, BatchesFromAnotherProcessArriveIntact)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(EVENT_STREAMER, EVENT_STREAMER, "tcp://127.0.0.1:*", "numbered", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // "ready <endpoint as bound>"
    std::string line;
    for (char c = 0; ::read(out[0], &c, 1) == 1 && c != '\n';) line += c;
    ::close(out[0]);
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
    const std::string endpoint = line.substr(6);

    ZMQReceivingNode<vantor::Event> receiver;
    BatchSink sink;
    ASSERT_TRUE(receiver.addDestination(sink.getInput()));
    receiver.setReceiverEndpoint(endpoint);

    std::size_t batches = 0;
    std::uint64_t last = 0;
    while (batches < 100) {
        auto batch = sink.next(3000ms);
        ASSERT_TRUE(batch) << "after " << batches << " batches";
        ASSERT_FALSE((*batch)->empty());
        const std::uint64_t b = (*batch)->front().source;
        ASSERT_EQ((*batch)->size(), 1 + b % 5);
        for (std::uint64_t i = 0; i < (*batch)->size(); ++i)
            ASSERT_EQ((**batch)[i], vantor::Event(b, i, b + i, 7, static_cast<std::uint32_t>(1000 * b + i),
                                                   static_cast<std::uint32_t>(i % 3)));
        if (batches > 0) EXPECT_GT(b, last) << "batches arrive in order";
        last = b;
        ++batches;
    }

    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Batches that reach the streamer before it has an endpoint stay queued and go
// out, first and in order, once it has one. Whether the subscriber sees them
// depends on when its subscription reaches the publisher (a publisher drops what
// no subscriber takes yet), so the test asks only what holds either way: what
// arrives is an unbroken tail of what was published, and the queue is emptied.
TEST(EventStream, NamedStreamerPublishesWhatTheGraphConverts)
{
    using camera::event::DvsEvent;
    auto& factory = graph::EventFilterNodeFactory::getInstance();
    const auto fresh = factory.buildEventFilterNode("VantorEventStreamer");
    ASSERT_NE(dynamic_cast<ZMQStreamingNode<vantor::Event>*>(fresh.get()), nullptr);
    EXPECT_NE(fresh.get(), factory.buildEventFilterNode("VantorEventStreamer").get());

    graph::EventFilterGraph graph;
    const auto toVantor = graph.addFilterNode("CameraToVantorConverter");
    const auto streamerId = graph.addFilterNode("VantorEventStreamer");
    const auto crop = graph.addFilterNode("DvsEventCrop");
    ASSERT_TRUE(toVantor && streamerId && crop);
    EXPECT_FALSE(graph.connect(*streamerId, *toVantor)) << "the streamer has no output";
    EXPECT_FALSE(graph.connect(*crop, *streamerId)) << "camera events cannot feed the streamer";
    ASSERT_TRUE(graph.connect(*toVantor, *streamerId));

    const auto* input = std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(graph.getTypeErasedNodeInputChannel(*streamerId));
    ASSERT_NE(input, nullptr);
    const auto queued = [channel = input->lock()] { return channel->sizeApprox(); };
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return done();
    };

    // Without an endpoint the running graph converts the batch and the streamer keeps it.
    graph::nodes::BasicSourceNode<DvsEvent> camera;
    ASSERT_TRUE(camera.addDestination(graph.getNodeInput(*toVantor)));
    ASSERT_TRUE(graph.start());
    camera.write({{1, 2, true, 3}});
    ASSERT_TRUE(waitFor([&] { return queued() == 1; }));
    ASSERT_TRUE(graph.stop());
    EXPECT_EQ(queued(), 1u) << "kept through the passes, not dropped";

    auto& streamer = dynamic_cast<ZMQStreamingNode<vantor::Event>&>(graph.getNode(*streamerId));
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    const std::string endpoint = streamer.streamerEndpoint();
    ZMQReceivingNode<vantor::Event> receiver;
    BatchSink sink;
    ASSERT_TRUE(receiver.addDestination(sink.getInput()));
    receiver.setReceiverEndpoint(endpoint);
    ASSERT_TRUE(graph.start());
    ASSERT_TRUE(waitFor([&] { return queued() == 0; })) << "the kept batch goes out once there is an endpoint";

    // Marker i travels as x = i; write markers until one arrives, then one more.
    const vantor::Event early{0, 2, 1, 0, 3, 1};
    const auto marker = [](std::uint16_t i) { return vantor::Event{0, 15, i, 0, 0x65, 1}; };
    std::vector<vantor::Event> received;
    std::uint16_t written = 0;
    while (written < 2000 && (received.empty() || received.back() == early)) {
        camera.write({{++written, 15, true, 0x1'0000'0065}});
        while (auto batch = sink.next(written < 1000 ? 20ms : 200ms)) {
            ASSERT_EQ((*batch)->size(), 1u);
            received.push_back((*batch)->front());
            if (!(received.back() == early)) break;
        }
    }
    ASSERT_FALSE(received.empty());
    camera.write({{++written, 15, true, 0x1'0000'0065}});
    while (received.back().x != written) {
        auto batch = sink.next(5000ms);
        ASSERT_TRUE(batch) << "marker " << written << " did not arrive";
        ASSERT_EQ((*batch)->size(), 1u);
        received.push_back((*batch)->front());
    }
    ASSERT_TRUE(graph.stop());

    // The kept batch, if it arrived, came first; then markers without a gap, up to the last one.
    std::size_t next = 0;
    if (received.front() == early) ++next;
    ASSERT_LT(next, received.size());
    const auto first = static_cast<std::uint16_t>(received[next].x);
    for (std::size_t i = next; i < received.size(); ++i) {
        EXPECT_EQ(received[i], marker(static_cast<std::uint16_t>(first + (i - next)))) << "batch " << i;
    }
}

namespace {

// Of two subscribers of a running stream, one that reads all the time and one that stopped,
// whose queue filled the bound; then the stopped one goes away (its process killed).
struct StoppedOneGone {
    GraphStream stream;
    std::unique_ptr<RawSubscriber> reading;
    std::mutex counted;
    bool reads = true;
    std::uint64_t received = 0;
    PositionCount positions;
    std::thread reader;
    std::uint64_t total = 0;

    ~StoppedOneGone()
    {
        if (!reader.joinable()) return;
        {
            std::lock_guard guard(counted);
            reads = false;
        }
        reader.join();
    }

    ::testing::AssertionResult stands(std::size_t bound, std::size_t size)
    {
        if (auto made = stream.stands(bound, localEndpoint()); !made) return made;
        reading = std::move(stream.subscriber);
        if (auto made = stream.subscribe(); !made) return made;
        while (!reading->receive(50ms).empty()) {
        }
        reader = std::thread([this] {
            for (;;) {
                const auto frames = reading->receive(5ms);
                std::lock_guard guard(counted);
                if (!reads) return;
                if (frames.empty()) continue;
                positions.take(frames);
                if (frames.size() == 2) received += frames[1].size() / sizeof(vantor::Event);
            }
        });
        if (!stream.graph.start()) return ::testing::AssertionFailure() << "the graph did not start";
        if (auto full = stream.fillWhileStopped(size, total); !full) return full;
        stream.subscriber.reset();
        return ::testing::AssertionSuccess();
    }

    // Whether what the reader received and counts lost come to `events`, within 5 s.
    ::testing::AssertionResult whole(std::uint64_t events)
    {
        if (nodetest::waitUntil(
                [&] {
                    std::lock_guard guard(counted);
                    return received + positions.lost == events;
                },
                5000ms))
            return ::testing::AssertionSuccess();
        std::lock_guard guard(counted);
        return ::testing::AssertionFailure() << "the reader received " << received << " and counts " << positions.lost
                                             << " lost of " << events << "; the stream dropped "
                                             << stream.streamer->getDroppedEvents() << " and holds "
                                             << stream.streamer->sendQueueBytes() << " bytes";
    }
};

// Bounds, each below what a subscriber's queue holds of the batches (the stopped one fills the
// bound, not its queue), and batch sizes: batches below 8 KB are copied into the connection's
// buffer, so that the queue of a subscriber that stopped holds them all (none is held by its
// connection).
const std::vector<std::pair<std::size_t, std::size_t>> stoppedOneGoneCases{
    {128 << 10, 1024}, {64 << 10, 200}, {4096, 200}};

} // namespace

// When the stopped one goes, what its queue held is let go: the stream goes on for the reader
// (once ZeroMQ's threads have carried the close, which a loaded machine may take a while to do):
// the bound has room again, nothing after is dropped, and what the reader received and counts lost
// add up to what the stream passed.
TEST(EventStream, WhenAStoppedSubscriberGoesTheStreamGoesOnForTheOneThatReads)
{
    for (const auto& [bound, size] : stoppedOneGoneCases) {
        SCOPED_TRACE("bound " + std::to_string(bound) + ", batches of " + std::to_string(size));
        StoppedOneGone stopped;
        ASSERT_TRUE(stopped.stands(bound, size));
        auto& stream = stopped.stream;
        const auto start = stream.handled();
        const std::size_t cost = size * sizeof(vantor::Event) + 256;
        const auto room = [&] {
            const auto queued = stream.streamer->sendQueueBytes();
            return queued == 0 || queued + cost <= bound;
        };
        std::uint64_t more = 0;
        const auto pushOne = [&](std::uint64_t b) {
            stream.input->push(batchOf(b, size));
            more += size;
            return nodetest::waitUntil([&] { return stream.handled() - start == more; }, 30000ms);
        };
        std::uint64_t b = 0;
        // Each batch that finds the bound full has the socket take in what closed, until one goes: the
        // position owed for those dropped goes with it (sent on its own meanwhile, it would take the room of
        // a bound below a batch's cost).
        for (bool went = false; !went || !room();) {
            ASSERT_LT(b, 20000u) << "the bound stayed full: the stream dropped " << stream.streamer->getDroppedEvents()
                                 << " and holds " << stream.streamer->sendQueueBytes() << " bytes";
            const auto dropped = stream.streamer->getDroppedEvents();
            ASSERT_TRUE(pushOne(++b));
            went = stream.streamer->getDroppedEvents() == dropped;
        }
        const auto droppedBefore = stream.streamer->getDroppedEvents();
        for (std::uint64_t i = 0; i < 20; ++i) {
            ASSERT_TRUE(pushOne(++b));
            // One at a time, each into an empty socket: what the reader's pace drops is not the test's.
            ASSERT_TRUE(nodetest::waitUntil([&] { return stream.streamer->sendQueueBytes() == 0; }, 30000ms));
        }
        EXPECT_TRUE(stopped.whole(stopped.total + more));
        EXPECT_EQ(stream.streamer->getDroppedEvents() - droppedBefore, 0u) << "batches were dropped once it had gone";
        ASSERT_TRUE(stream.graph.stop());
    }
}

// While the stream stays quiet after the stopped one went, its queue is let go all the same (the
// socket takes in that the connection closed only when it is used, which the streamer's watch
// brings about), so the position owed for the last drops reaches the reader.
TEST(EventStream, WhenAStoppedSubscriberGoesTheOneThatReadsLearnsWhatItLostThoughTheStreamIsQuiet)
{
    for (const auto& [bound, size] : stoppedOneGoneCases) {
        SCOPED_TRACE("bound " + std::to_string(bound) + ", batches of " + std::to_string(size));
        StoppedOneGone stopped;
        ASSERT_TRUE(stopped.stands(bound, size));
        EXPECT_TRUE(stopped.whole(stopped.total));
        ASSERT_TRUE(stopped.stream.graph.stop());
    }
}

// A thread of the parent sets receiving nodes' first endpoints without pause, holding the node's
// lock meanwhile: a child forked then destroys the node being set, and ends.
TEST(EventStream, AChildForkedWhileItsParentsThreadSetsAReceiversFirstEndpointLetsItGoAndEnds)
{
    std::atomic<bool> setting{true};
    std::atomic<ZMQReceivingNode<vantor::Event>*> current{nullptr};
    std::thread setter([&] {
        while (setting.load()) {
            auto* node = new ZMQReceivingNode<vantor::Event>();
            current.store(node);
            node->setReceiverEndpoint("tcp://127.0.0.1:1");
            current.store(nullptr);
            delete node;
        }
    });
    const auto ends = forktest::forkChildren(50, [&] {
        delete current.load();
        return 0;
    });
    const int hung = ends.hung;
    const int failed = ends.failed;
    setting.store(false);
    setter.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0) << "children that did not end well (an abort: a lock's refusal escaping the destructor)";
}
