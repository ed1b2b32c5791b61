// ZeroMQ senders, receivers and the forwarder, in one process over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "NodeTestSupport.hpp"
#include "TestBytes.hpp"
#include "kestrum/MessageSerialization.hpp"
#include "kestrum/ZMQTransport.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::waitUntil;

namespace {
class RecordingParser : public ZMQMessageParserInterface {
public:
    void parseMessageHeader(zmq::message_t&& frame) override
    {
        std::lock_guard lock(mutex);
        headers.push_back(frame.to_string());
    }
    void parseMessageBody(zmq::message_t&& frame) override
    {
        if (frame.size() == 1 && *static_cast<const char*>(frame.data()) == '!') throw std::runtime_error("bad body");
        std::lock_guard lock(mutex);
        bodies.push_back(frame.to_string());
    }
    std::vector<std::string> seenHeaders()
    {
        std::lock_guard lock(mutex);
        return headers;
    }
    std::vector<std::string> seenBodies()
    {
        std::lock_guard lock(mutex);
        return bodies;
    }

private:
    std::mutex mutex;
    std::vector<std::string> headers;
    std::vector<std::string> bodies;
};

zmq::message_t text(const std::string& s) { return zmq::message_t(s.data(), s.size()); }
} // namespace

TEST(Transport, PullerTakesEverythingAndIgnoresItsTopic)
{
    zmq::context_t context;
    RecordingParser parser;
    Puller puller(context, parser, "tcp://127.0.0.1:*", 20ms, "ignored");
    Pusher pusher(context, puller.endpoint());
    EXPECT_GT(pusher.sendMultipart(text("5"), text("body")), 0u);
    ASSERT_TRUE(waitUntil([&] { return parser.seenBodies().size() == 1; }, 2000ms));
    EXPECT_EQ(parser.seenHeaders(), std::vector<std::string>{"5"});
    // A one-frame message reaches only the header step.
    pusher.send(text("lonely"));
    ASSERT_TRUE(waitUntil([&] { return parser.seenHeaders().size() == 2; }, 2000ms));
    EXPECT_EQ(parser.seenBodies().size(), 1u);
}

TEST(Transport, SubscriberTakesItsOwnTopicExactly)
{
    zmq::context_t context;
    Publisher publisher(context, "tcp://127.0.0.1:*");
    RecordingParser one, twelve, all;
    Subscriber s1(context, one, publisher.endpoint(), 20ms, "1");
    Subscriber s12(context, twelve, publisher.endpoint(), 20ms, "12");
    Subscriber sAll(context, all, publisher.endpoint(), 20ms, "");
    // Wait for the subscriptions to reach the publisher.
    ASSERT_TRUE(waitUntil(
        [&] {
            publisher.sendMultipart(text("1"), text("probe"));
            publisher.sendMultipart(text("12"), text("probe"));
            std::this_thread::sleep_for(5ms);
            return !one.seenBodies().empty() && !twelve.seenBodies().empty();
        },
        3000ms));
    const auto before1 = one.seenBodies().size(), before12 = twelve.seenBodies().size();
    publisher.sendMultipart(text("12"), text("for 12"));
    publisher.sendMultipart(text("2"), text("for 2"));
    publisher.sendMultipart(text("1"), text("for 1"));
    ASSERT_TRUE(waitUntil([&] { return one.seenBodies().size() == before1 + 1; }, 2000ms));
    ASSERT_TRUE(waitUntil([&] { return twelve.seenBodies().size() == before12 + 1; }, 2000ms));
    ASSERT_TRUE(waitUntil([&] { return all.seenBodies().size() >= 3; }, 2000ms));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(one.seenBodies().back(), "for 1");
    EXPECT_EQ(one.seenBodies().size(), before1 + 1);
    EXPECT_EQ(twelve.seenBodies().back(), "for 12");
    EXPECT_EQ(twelve.seenBodies().size(), before12 + 1);
}

TEST(Transport, ARefusedBodyDoesNotStopTheReceiver)
{
    zmq::context_t context;
    RecordingParser parser;
    Puller puller(context, parser, "tcp://127.0.0.1:*", 20ms);
    Pusher pusher(context, puller.endpoint());
    pusher.sendMultipart(text("1"), text("!"));
    pusher.sendMultipart(text("1"), text("fine"));
    ASSERT_TRUE(waitUntil([&] { return parser.seenBodies().size() == 1; }, 2000ms));
    EXPECT_EQ(parser.seenBodies()[0], "fine");
}

TEST(Transport, SecondBindOnOneEndpointThrows)
{
    zmq::context_t context;
    RecordingParser parser;
    Puller first(context, parser, "tcp://127.0.0.1:*", 20ms);
    EXPECT_THROW(Puller(context, parser, first.endpoint(), 20ms), zmq::error_t);
    EXPECT_THROW(Publisher(context, "not an endpoint"), zmq::error_t);
}

TEST(Transport, RefusedEndpointsAreNamedInTheError)
{
    zmq::context_t context;
    RecordingParser parser;
    Puller first(context, parser, "tcp://127.0.0.1:*", 20ms);
    const auto errorOf = [](auto make) -> std::string {
        try {
            make();
        } catch (const zmq::error_t& e) {
            return e.what();
        }
        return "no error";
    };
    struct Case {
        std::string error;
        std::string expected;
    };
    const Case cases[] = {
        {errorOf([&] { Publisher(context, "not an endpoint"); }),
         "Cannot bind to endpoint \"not an endpoint\": Invalid argument"},
        {errorOf([&] { Pusher(context, "tcp://no-such-host-name.invalid"); }),
         "Cannot connect to endpoint \"tcp://no-such-host-name.invalid\": "},
        {errorOf([&] { Puller(context, parser, first.endpoint(), 20ms); }),
         "Cannot bind to endpoint \"" + first.endpoint() + "\": Address already in use"},
        {errorOf([&] { Subscriber(context, parser, "ipc://", 20ms, "1"); }), "Cannot connect to endpoint \"ipc://\": "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.rfind(c.expected, 0), 0u) << c.error;
}

TEST(Transport, ForwardSendsTheIdThenTheMessage)
{
    zmq::context_t context;
    RecordingParser parser;
    Puller puller(context, parser, "tcp://127.0.0.1:*", 20ms);
    ZMQMessageForwarder<Pusher> forwarder(context, puller.endpoint());
    forwarder.forward(12, messages::Message(makeStoreClosed(12, 3)));
    ASSERT_TRUE(waitUntil([&] { return parser.seenBodies().size() == 1; }, 2000ms));
    EXPECT_EQ(parser.seenHeaders()[0], "12");
    const std::string body = parser.seenBodies()[0];
    EXPECT_EQ(body.size(), 4u + 8u + 4u + 8u + 16u);
}

TEST(Transport, ReceiverStopsWithinAboutOnePollTimeout)
{
    zmq::context_t context;
    RecordingParser parser;
    auto puller = std::make_unique<Puller>(context, parser, "tcp://127.0.0.1:*", 100ms);
    const auto start = nodetest::Clock::now();
    puller.reset();
    EXPECT_LT(nodetest::Clock::now() - start, 400ms);
}

TEST(Transport, SendTowardsAGonePeerIsBounded)
{
    zmq::context_t context;
    // Nobody listens on this endpoint: the PUSH queue fills, then sends time out.
    Pusher pusher(context, nodetest::freeEndpoint(), 20ms);
    const auto start = nodetest::Clock::now();
    std::size_t zeros = 0;
    for (int i = 0; i < 1200 && zeros == 0; ++i)
        if (pusher.sendMultipart(text("1"), text("x")) == 0) ++zeros;
    EXPECT_EQ(zeros, 1u);
    EXPECT_LT(nodetest::Clock::now() - start, 2000ms);
}

namespace {
// Counts store-closed notices for node 3 by the store id they carry. A slow reader: it
// stops for a moment after every few thousand, as a busy process would.
class NoticeCounter : public ZMQMessageParserInterface {
public:
    void parseMessageHeader(zmq::message_t&&) override {}
    void parseMessageBody(zmq::message_t&& frame) override
    {
        auto message = deserializeZMQMessage(frame);
        auto [text, stream] = splitUUIDAndResponse(std::get<messages::Response>(message).buffer);
        if (++counts[readStoreClosed(stream) == 1 ? 1 : 0] % 2000 == 0) std::this_thread::sleep_for(20ms);
    }
    std::atomic<std::size_t> counts[2] = {0, 0};
};
} // namespace

// A burst far beyond the queue limit: the publisher waits for room instead of dropping.
TEST(Transport, APublisherLosesNothingToASubscriberThatReads)
{
    zmq::context_t context;
    ZMQMessageForwarder<Publisher> forwarder(context, "tcp://127.0.0.1:*");
    NoticeCounter counter;
    Subscriber subscriber(context, counter, forwarder.getSender().endpoint(), 20ms, "3");
    ASSERT_TRUE(waitUntil(
        [&] {
            forwarder.forward(3, messages::Message(makeStoreClosed(3, 0)));
            return counter.counts[0] > 0;
        },
        5000ms));
    constexpr std::size_t burst = 50 * sendHighWaterMark;
    for (std::size_t i = 0; i < burst; ++i) forwarder.forward(3, messages::Message(makeStoreClosed(3, 1)));
    EXPECT_TRUE(waitUntil([&] { return counter.counts[1] == burst; }, 30000ms)) << counter.counts[1] << " arrived";
    EXPECT_EQ(forwarder.droppedFor(3), 0u);
}

// A subscriber that stops reading: its queue fills up to the limit, one send waits for the
// send timeout, and later messages for it are dropped without waiting until it reads again.
TEST(Transport, ASubscriberThatStopsReadingCostsOneWaitAndGetsMessagesAgainOnceItReads)
{
    zmq::context_t context;
    ZMQMessageForwarder<Publisher> forwarder(context, "tcp://127.0.0.1:*", 50ms);
    zmq::socket_t sub(context, zmq::socket_type::sub);
    sub.set(zmq::sockopt::linger, 0);
    sub.set(zmq::sockopt::rcvhwm, 10);
    sub.set(zmq::sockopt::rcvbuf, 4096);
    sub.set(zmq::sockopt::rcvtimeo, 20);
    sub.connect(forwarder.getSender().endpoint());
    sub.set(zmq::sockopt::subscribe, "4");
    const auto receiveAll = [&] {
        std::size_t n = 0;
        zmq::message_t frame;
        while (sub.recv(frame)) n += frame.more() ? 0 : 1;
        return n;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            forwarder.forward(4, messages::Message(makeStoreClosed(4, 0)));
            return receiveAll() > 0;
        },
        5000ms));

    const Buffer kilobyte(1024, 7);
    std::size_t sent = 0;
    while (forwarder.droppedFor(4) == 0 && sent < 200000) {
        forwarder.forward(4, messages::Message(makeResponse(4, kilobyte)));
        ++sent;
    }
    ASSERT_EQ(forwarder.droppedFor(4), 1u) << "the queue never filled";
    const auto start = nodetest::Clock::now();
    for (int i = 0; i < 1000; ++i) forwarder.forward(4, messages::Message(makeResponse(4, kilobyte)));
    // Waiting the send timeout each would take 50 s.
    EXPECT_LT(nodetest::Clock::now() - start, 5s);
    EXPECT_EQ(forwarder.droppedFor(4), 1001u);

    // It reads again: what was queued arrives, and new messages go out again.
    EXPECT_EQ(receiveAll(), sent - 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            forwarder.forward(4, messages::Message(makeStoreClosed(4, 9)));
            return forwarder.droppedFor(4) == 0;
        },
        5000ms));
    EXPECT_GE(receiveAll(), 1u);
}
