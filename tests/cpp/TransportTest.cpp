// ZeroMQ senders, receivers and the forwarder, in one process over loopback.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <mutex>
#include <optional>

#include "ErrorText.hpp"
#include "NodeTestSupport.hpp"
#include "TestBytes.hpp"
#include "kestrum/workers/ElementWorkers.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/transport/Sockets.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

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

// A publisher applies only subscriptions to a node's id text: "" (everything) and "01"
// are refused, so neither peer reads what is meant for others.
TEST(Transport, SubscriberTakesItsOwnTopicExactly)
{
    zmq::context_t context;
    Publisher publisher(context, "tcp://127.0.0.1:*");
    RecordingParser one, twelve, all, padded;
    Subscriber s1(context, one, publisher.endpoint(), 20ms, "1");
    Subscriber s12(context, twelve, publisher.endpoint(), 20ms, "12");
    Subscriber sAll(context, all, publisher.endpoint(), 20ms, "");
    Subscriber s01(context, padded, publisher.endpoint(), 20ms, "01");
    // Wait for the subscriptions to reach the publisher.
    ASSERT_TRUE(waitUntil(
        [&] {
            publisher.publish(text("1"), text("probe"));
            publisher.publish(text("12"), text("probe"));
            std::this_thread::sleep_for(5ms);
            return !one.seenBodies().empty() && !twelve.seenBodies().empty() &&
                   publisher.refusedSubscriptions() == 2;
        },
        3000ms));
    EXPECT_TRUE(publisher.subscribed(1));
    EXPECT_TRUE(publisher.subscribed(12));
    EXPECT_FALSE(publisher.subscribed(0));
    EXPECT_FALSE(publisher.subscribed(2));
    // Earlier probes may still be on their way: wait for a last one on each topic.
    publisher.publish(text("1"), text("last probe"));
    publisher.publish(text("12"), text("last probe"));
    ASSERT_TRUE(waitUntil([&] { return one.seenBodies().back() == "last probe"; }, 10000ms));
    ASSERT_TRUE(waitUntil([&] { return twelve.seenBodies().back() == "last probe"; }, 10000ms));
    const auto before1 = one.seenBodies().size(), before12 = twelve.seenBodies().size();
    publisher.publish(text("12"), text("for 12"));
    publisher.publish(text("2"), text("for 2"));
    publisher.publish(text("1"), text("for 1"));
    publisher.publish(text("01"), text("for 01"));
    // One publisher keeps the order: once each has its "end", nothing sent before is still coming.
    publisher.publish(text("1"), text("end"));
    publisher.publish(text("12"), text("end"));
    ASSERT_TRUE(waitUntil([&] { return one.seenBodies().back() == "end"; }, 10000ms));
    ASSERT_TRUE(waitUntil([&] { return twelve.seenBodies().back() == "end"; }, 10000ms));
    const auto after = [](const std::vector<std::string>& bodies, std::size_t from) {
        return std::vector<std::string>(bodies.begin() + static_cast<std::ptrdiff_t>(from), bodies.end());
    };
    EXPECT_EQ(after(one.seenBodies(), before1), (std::vector<std::string>{"for 1", "end"}));
    EXPECT_EQ(after(twelve.seenBodies(), before12), (std::vector<std::string>{"for 12", "end"}));
    EXPECT_TRUE(all.seenBodies().empty());
    EXPECT_TRUE(padded.seenBodies().empty());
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
    const auto zmqError = [](auto make) { return testsupport::errorText<zmq::error_t>(make); };
    struct Case {
        std::string error;
        std::string expected;
    };
    const Case cases[] = {
        {zmqError([&] { Publisher(context, "not an endpoint"); }),
         "Cannot bind to endpoint \"not an endpoint\": Invalid argument"},
        {zmqError([&] { Pusher(context, "tcp://no-such-host-name.invalid"); }),
         "Cannot connect to endpoint \"tcp://no-such-host-name.invalid\": "},
        {zmqError([&] { Puller(context, parser, first.endpoint(), 20ms); }),
         "Cannot bind to endpoint \"" + first.endpoint() + "\": Address already in use"},
        {zmqError([&] { Subscriber(context, parser, "ipc://", 20ms, "1"); }), "Cannot connect to endpoint \"ipc://\": "},
        // An endpoint of megabytes is named by its first 200 bytes and its length.
        {zmqError([&] { Publisher(context, "tcp://" + std::string(1 << 20, 'h') + ":1"); }),
         "Cannot bind to endpoint \"tcp://" + std::string(194, 'h') + "... (1048584 bytes)\": "},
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
    const nodetest::UnusedEndpoint nowhere;
    Pusher pusher(context, nowhere.endpoint, 20ms);
    const auto start = nodetest::Clock::now();
    std::size_t zeros = 0;
    for (int i = 0; i < 1200 && zeros == 0; ++i)
        if (pusher.sendMultipart(text("1"), text("x")) == 0) ++zeros;
    EXPECT_EQ(zeros, 1u);
    EXPECT_LT(nodetest::Clock::now() - start, 2000ms);
}

namespace {
// Counts the numbered responses it receives and checks that they come in order, without gaps.
class SequenceCounter : public ZMQMessageParserInterface {
public:
    void parseMessageHeader(zmq::message_t&&) override {}
    void parseMessageBody(zmq::message_t&& frame) override
    {
        const auto message = deserializeZMQMessage(frame);
        const auto& bytes = std::get<messages::Response>(message).buffer;
        const std::uint64_t n = std::stoull(std::string(bytes.begin(), bytes.begin() + 20));
        if (n != count.load()) gap = true;
        ++count;
    }
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> gap{false};
};

messages::Message numbered(std::uint64_t destination, std::uint64_t n, std::size_t size)
{
    std::string text = std::to_string(n);
    text.resize(std::max<std::size_t>(size, 20), ' ');
    return messages::Message(makeResponse(destination, Buffer(text.begin(), text.end())));
}
} // namespace

// Bursts of a subscriber's whole queue, each sent at once when the last has arrived,
// reach a subscriber that reads them in full, whatever the pace of the sending I/O
// thread: a queue of publisherHighWaterMark messages is what the system promises to
// keep for each subscriber. (The publisher learns of reads before each send, so the
// room the last burst's reads made is there for the next.)
TEST(Transport, APublisherLosesNothingToASubscriberThatReads)
{
    zmq::context_t context;
    ZMQMessageForwarder<Publisher> forwarder(context, "tcp://127.0.0.1:*");
    SequenceCounter counter;
    Subscriber subscriber(context, counter, forwarder.getSender().endpoint(), 20ms, "3");
    ASSERT_TRUE(waitUntil([&] { return forwarder.reaches(3); }, 5000ms));
    constexpr std::uint64_t full = publisherHighWaterMark;
    for (std::uint64_t sent = 0; sent < 3 * full;) {
        for (const std::uint64_t end = sent + full; sent < end; ++sent)
            ASSERT_TRUE(forwarder.forward(3, numbered(3, sent, 32)));
        ASSERT_TRUE(waitUntil([&] { return counter.count == sent; }, 30000ms)) << counter.count << " arrived";
    }
    EXPECT_FALSE(counter.gap);
    EXPECT_EQ(forwarder.droppedFor(3), 0u);
    // Nobody subscribed to 5: nothing is sent, and the caller is told.
    auto message = numbered(5, 0, 32);
    EXPECT_FALSE(forwarder.forward(5, std::move(message)));
    EXPECT_TRUE(std::holds_alternative<messages::Response>(message)) << "an unsent message is left to its caller";
}

// A subscriber that stops reading costs only itself: once its queue is full the publisher
// passes it by without waiting, counts that per destination, and every other
// subscriber (another peer of the same node, a node whose id text it is a prefix of) gets
// everything; once it reads again, it gets messages again.
TEST(Transport, ASubscriberThatStopsReadingMissesFramesAloneAndTheyAreCounted)
{
    zmq::context_t context;
    constexpr int limit = 100;
    ZMQMessageForwarder<Publisher> forwarder(context, "tcp://127.0.0.1:*", 50ms, Heartbeats{}, limit);
    auto& publisher = forwarder.getSender();
    zmq::socket_t stalled(context, zmq::socket_type::sub);
    stalled.set(zmq::sockopt::linger, 0);
    stalled.set(zmq::sockopt::rcvhwm, 10);
    stalled.set(zmq::sockopt::rcvbuf, 4096);
    stalled.set(zmq::sockopt::rcvtimeo, 20);
    stalled.connect(publisher.endpoint());
    stalled.set(zmq::sockopt::subscribe, "4");
    SequenceCounter sameNode, longerId;
    Subscriber live4(context, sameNode, publisher.endpoint(), 20ms, "4");
    Subscriber live41(context, longerId, publisher.endpoint(), 20ms, "41");
    const auto receiveAll = [&] {
        std::size_t n = 0;
        zmq::message_t frame;
        while (stalled.recv(frame)) n += frame.more() ? 0 : 1;
        return n;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            publisher.applySubscriptions();
            return publisher.subscribers(4) == 2 && publisher.subscribers(41) == 1;
        },
        5000ms));

    // In steps that the live subscribers take in full before the next, so that only the
    // stalled one ever has a full queue; then as many again past the moment it filled.
    const auto start = nodetest::Clock::now();
    std::uint64_t sent = 0;
    std::uint64_t filledAt = 0;
    constexpr std::uint64_t step = limit / 2;
    while ((filledAt == 0 || sent < 2 * filledAt) && sent < 20000) {
        for (std::uint64_t i = 0; i < step; ++i, ++sent) {
            ASSERT_TRUE(forwarder.forward(4, numbered(4, sent, 16384)));
            ASSERT_TRUE(forwarder.forward(41, numbered(41, sent, 16384)));
        }
        ASSERT_TRUE(waitUntil([&] { return sameNode.count == sent && longerId.count == sent; }, 10000ms))
            << sameNode.count << " and " << longerId.count << " of " << sent;
        if (filledAt == 0 && forwarder.droppedFor(4) + forwarder.droppedFor(41) > 0) filledAt = sent;
    }
    ASSERT_GT(filledAt, 0u) << "the stalled queue never filled";
    EXPECT_EQ(forwarder.droppedFor(4) + forwarder.droppedFor(41), 1u) << "it stays full: one spell";
    EXPECT_LT(nodetest::Clock::now() - start, 20s) << "a send waited for room";
    EXPECT_FALSE(sameNode.gap);
    EXPECT_FALSE(longerId.gap);

    // It reads again: what was queued for it arrives, and new messages reach it again.
    const std::size_t queued = receiveAll();
    EXPECT_GT(queued, 0u);
    EXPECT_LT(queued, 2 * sent);
    ASSERT_TRUE(waitUntil(
        [&] {
            forwarder.forward(4, numbered(4, 0, 20));
            return receiveAll() > 0;
        },
        5000ms));
}

// Subscribers that stop reading and read again, over and over (a laptop suspended and woken, a
// debugger's breaks), each fill their queue again and are waited for until that wait runs out. A
// subscriber that reads all along, more slowly than the publisher sends, is still given the wait
// that its reads make room in: it loses nothing, however often the others ran out. Not so yet:
// the waits that ran out share one budget, which one such subscriber spends in each spell, and the
// reading one, found full meanwhile, is passed by (about 1,900 of 4,824 lost). Run it with
// --gtest_also_run_disabled_tests.
TEST(Transport, DISABLED_ASubscriberThatReadsLosesNothingBesideOnesThatStopAndReadAgainOverAndOver)
{
    zmq::context_t context;
    constexpr int limit = 100;
    ZMQMessageForwarder<Publisher> forwarder(context, "tcp://127.0.0.1:*", 50ms, Heartbeats{}, limit);
    auto& publisher = forwarder.getSender();
    const auto subscriber = [&](const char* topic, int timeoutMs) {
        zmq::socket_t socket(context, zmq::socket_type::sub);
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvhwm, 10);
        socket.set(zmq::sockopt::rcvbuf, 4096);
        socket.set(zmq::sockopt::rcvtimeo, timeoutMs);
        socket.connect(publisher.endpoint());
        socket.set(zmq::sockopt::subscribe, topic);
        return socket;
    };
    zmq::socket_t stopping = subscriber("4", 20);
    zmq::socket_t reading = subscriber("5", 20);
    ASSERT_TRUE(waitUntil(
        [&] {
            publisher.applySubscriptions();
            return publisher.subscribers(4) == 1 && publisher.subscribers(5) == 1;
        },
        5000ms));
    // Reads all along, more slowly than the publisher sends, and now and then not for 50 ms (a
    // loaded machine runs a reading client's threads late): well within one wait for room.
    std::atomic<std::uint64_t> read{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        zmq::message_t frame;
        while (!done.load())
            if (reading.recv(frame) && !frame.more())
                // The reader's own pace; what it read is waited for below, as counted.
                std::this_thread::sleep_for(++read % 200 == 0 ? std::chrono::microseconds(50ms) : 100us);
    });
    const auto readAll = [&] {
        zmq::message_t frame;
        while (stopping.recv(frame)) {
        }
    };
    std::uint64_t sent = 0;
    for (std::uint64_t spell = 1; spell <= 6; ++spell) {
        // The stopping one reads again, and a send finds room in its queue before it fills anew.
        readAll();
        for (int i = 0; i < 20000 && forwarder.droppedFor(4) < spell; ++i) {
            ASSERT_TRUE(forwarder.forward(4, numbered(4, i, 16384)));
            for (int k = 0; k < 4; ++k) ASSERT_TRUE(forwarder.forward(5, numbered(5, sent++, 16384)));
        }
        ASSERT_EQ(forwarder.droppedFor(4), spell) << "the stopping queue never filled";
    }
    const bool allRead = waitUntil([&] { return read.load() == sent; }, 30000ms);
    done.store(true);
    reader.join();
    EXPECT_TRUE(allRead) << read.load() << " of " << sent << " read";
    EXPECT_EQ(forwarder.droppedFor(5), 0u) << "the reading subscriber was passed by";
}

#if defined(__GLIBC__) && defined(__linux__)
namespace {
std::size_t residentKib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}
void* volatile kept = nullptr;
} // namespace

// A received frame sits where the transport's thread allocated it: once glibc has raised its own mapping
// threshold past its size (as it does when a larger block is freed), in a heap, where a freed block stays
// resident unless it lies at the heap's top. Copied out, a large frame gives its pages back: a flood of
// large calls leaves nothing of itself there.
namespace {
extern "C" void takeSignal(int) {}

// A signal (SIGUSR1 unless told) handled as a Python handler is (no SA_RESTART): a system call it
// interrupts fails with EINTR.
class InterruptingHandler {
public:
    explicit InterruptingHandler(int signal = SIGUSR1, void (*handler)(int) = takeSignal) : signal_(signal)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &previous_);
    }
    ~InterruptingHandler() { sigaction(signal_, &previous_, nullptr); }
    InterruptingHandler(const InterruptingHandler&) = delete;
    InterruptingHandler& operator=(const InterruptingHandler&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

// What an owner that polls does: takes every message that comes until `done`.
void receiveUntil(ZMQReceiver& receiver, const std::function<bool()>& done)
{
    const auto deadline = nodetest::Clock::now() + 30s;
    while (!done() && nodetest::Clock::now() < deadline) {
        zmq::pollitem_t item{receiver.zmqSocket().handle(), 0, ZMQ_POLLIN, 0};
        zmqcall::poll(&item, 1, 10ms);
        while (receiver.receiveOne()) {
        }
    }
}
} // namespace

// Threads of the program's own (which take its signals) send and receive while signals come every few
// microseconds: each call a signal interrupts is made again, and every message arrives, in order.
TEST(Transport, SignalsTakenWhileSendingAndReceivingLoseNoMessage)
{
    const InterruptingHandler handler;
    constexpr std::uint64_t total = 20000;
    for (const bool published : {false, true}) {
        SCOPED_TRACE(published ? "publisher" : "pusher");
        zmq::context_t context;
        SequenceCounter counter;
        std::unique_ptr<ZMQReceiver> receiver;
        std::unique_ptr<MessageForwarderInterface> forwarder;
        if (published) {
            auto publisher = std::make_unique<ZMQMessageForwarder<Publisher>>(context, "tcp://127.0.0.1:*");
            receiver = std::make_unique<Subscriber>(context, counter, publisher->getSender().endpoint(), 20ms, "3",
                                                    ReceiverPolling::byOwner);
            ASSERT_TRUE(waitUntil([&] { return publisher->reaches(3); }, 5000ms));
            forwarder = std::move(publisher);
        } else {
            receiver = std::make_unique<Puller>(context, counter, "tcp://127.0.0.1:*", 20ms, "", ReceiverPolling::byOwner);
            forwarder = std::make_unique<ZMQMessageForwarder<Pusher>>(context, receiver->endpoint());
        }
        std::atomic<std::uint64_t> unsent{0};
        std::atomic<std::uint64_t> failed{0};
        std::atomic<bool> givenUp{false};
        std::atomic<std::uint64_t> signals{0};
        std::thread sending([&] {
            for (std::uint64_t n = 0; n < total; ++n) {
                // A subscriber's queue holds publisherHighWaterMark messages: the sender keeps behind the reader.
                while (published && n - counter.count.load() >= publisherHighWaterMark / 2 && !givenUp)
                    std::this_thread::yield();
                // And behind the signals, however few a loaded machine lets through: one for every ten messages.
                while (signals.load() < n / 10 && !givenUp) std::this_thread::yield();
                try {
                    if (!forwarder->forward(3, numbered(3, n, 32))) ++unsent;
                } catch (const zmq::error_t&) {
                    ++failed; // what the dispatcher logs as a dropped message
                }
            }
        });
        std::thread receiving([&] {
            while (counter.count.load() < total && !givenUp) {
                try {
                    receiveUntil(*receiver, [&] { return counter.count.load() == total || givenUp.load(); });
                } catch (const zmq::error_t&) {
                    ++failed; // what the node's input logs as a failed receive
                }
            }
        });
        // Signals until every message has come, or nothing more has for a second (one was lost).
        std::uint64_t seen = 0;
        auto progressed = nodetest::Clock::now();
        while (counter.count.load() < total) {
            for (std::thread* thread : {&sending, &receiving})
                if (pthread_kill(thread->native_handle(), SIGUSR1) == 0) ++signals;
            std::this_thread::sleep_for(20us);
            if (counter.count.load() != seen) {
                seen = counter.count.load();
                progressed = nodetest::Clock::now();
            } else if (nodetest::Clock::now() - progressed > 1s) {
                break;
            }
        }
        givenUp = true;
        sending.join();
        receiving.join();
        EXPECT_EQ(unsent.load(), 0u);
        EXPECT_EQ(failed.load(), 0u);
        EXPECT_EQ(counter.count.load(), total);
        EXPECT_FALSE(counter.gap);
        EXPECT_GE(signals.load(), total / 10);
    }
}

namespace {
std::atomic<pid_t> signalMaker{0};
std::atomic<int> takenByMaker{0};
std::atomic<int> takenElsewhere{0};

extern "C" void countWhoTakes(int)
{
    (static_cast<pid_t>(syscall(SYS_gettid)) == signalMaker.load() ? takenByMaker : takenElsewhere).fetch_add(1);
}
} // namespace

// A process-directed signal kept pending, which only the thread that makes the first socket of a context
// leaves unblocked, and only while it makes it (a socket of its own, a receiver's, a sender's): the context
// starts its threads then. ZeroMQ's threads block the signals once they run; started under that thread's
// mask, they took the signal in most rounds before, and a program that waits for it with sigwait never got it.
TEST(Transport, ZeroMQsThreadsTakeNoSignalAsTheyStart)
{
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGUSR2);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &taken, &before);
    const InterruptingHandler counting(SIGUSR2, countWhoTakes);
    std::atomic<bool> making{true};
    std::thread sender([&] {
        while (making.load()) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGUSR2)) {
                std::this_thread::yield();
            } else {
                kill(getpid(), SIGUSR2);
            }
        }
    });
    const auto unblocked = [&](const auto& make) {
        pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
        make();
        pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    };
    std::thread maker([&] {
        signalMaker = static_cast<pid_t>(syscall(SYS_gettid));
        for (int round = 0; round < 100; ++round) {
            {
                zmq::context_t context;
                std::optional<zmq::socket_t> socket;
                unblocked([&] { socket.emplace(zmqcall::openSocket(context, ZMQ_PUB)); });
            }
            {
                zmq::context_t context;
                RecordingParser parser;
                std::optional<Puller> puller;
                unblocked([&] { puller.emplace(context, parser, "tcp://127.0.0.1:*", 20ms); });
            }
            {
                zmq::context_t context;
                std::optional<Pusher> pusher;
                unblocked([&] { pusher.emplace(context, "tcp://127.0.0.1:9"); });
            }
        }
    });
    maker.join();
    making = false;
    sender.join();
    // The one still pending goes before the mask and the handler are as before.
    const timespec now{};
    while (sigtimedwait(&taken, nullptr, &now) == SIGUSR2) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_GT(takenByMaker.load(), 0);
    EXPECT_EQ(takenElsewhere.load(), 0);
}

TEST(Transport, ALargeFrameCopiedOutGivesItsPagesBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep their own heaps";
#else
    constexpr std::size_t bytes = std::size_t{12} << 20;
    kept = std::malloc(std::size_t{24} << 20); // mapped, and freed: the threshold rises past the frame
    std::free(kept);
    messages::Set set;
    set.buffer.assign(bytes, 0x5a);
    Buffer body = messageBodyBytes(messages::Message{set});
    zmq::message_t frame(body.data(), body.size());
    kept = std::malloc(64); // after the frame: its block is not at the heap's top once freed
    letGoOfPayload(set.buffer);
    letGoOfPayload(body);
    MessageChannel channel;
    DispatcherMessageParser parser(channel);
    const std::size_t before = residentKib();
    parser.parseMessageBody(std::move(frame));
    auto message = channel.tryReceive();
    ASSERT_TRUE(message);
    auto* received = std::get_if<messages::Set>(&*message);
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(received->buffer.size(), bytes);
    EXPECT_EQ(std::count(received->buffer.begin(), received->buffer.end(), 0x5a), static_cast<long>(bytes));
    letGoOfPayload(received->buffer);
    const std::size_t after = residentKib();
    std::free(kept);
    // Both the frame and its copy are gone: the frame's 12 MiB with them.
    EXPECT_GT(before, after + (10 << 10)) << "resident before " << before << " KiB, after " << after << " KiB";
#endif
}
#endif
