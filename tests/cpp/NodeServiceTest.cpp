// What one slow, silent or hostile peer or element may cost the others of a node: calls that
// wait run beside everything else, a peer that stops reading or a frozen server is found
// out, and requests under made-up ids leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "NodeTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/KestrumNode.hpp"
#include "kestrum/RemoteCall.hpp"
#include "kestrum/Store.hpp"
#include "kestrum/StoreHolder.hpp"
#include "kestrum/ZMQTransport.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::anyPort;
using nodetest::callAndWait;
using nodetest::callError;
using nodetest::requestContent;
using nodetest::waitUntil;

namespace nodetest {
// An element whose waiting call holds until the test opens it; every call it runs leaves
// its tag in the log.
//   rows: 0 pass(i32) -> i32, waits until opened    1 note(i32) -> i32
class Gate {
public:
    std::int32_t pass(std::int32_t tag)
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        log_.push_back(tag);
        return tag;
    }
    std::int32_t note(std::int32_t tag)
    {
        std::lock_guard lock(mutex_);
        log_.push_back(tag);
        return tag;
    }

    bool awaitWaiting(int count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::int32_t> log()
    {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
    std::vector<std::int32_t> log_;
};
} // namespace nodetest

KESTRUM_METHODS(nodetest::Gate, "nodetest::Gate", (), KESTRUM_WAITING_FUNCTION(pass), KESTRUM_FUNCTION(note));

namespace nodetest {
// An element that reaches a gate through an accessor and has a member and quick rows of its own.
//   member 0 value (i32)    rows: 0 gate() -> Gate&    1 self() -> GateHolder&
//                                 2 record(i32) -> i32, logs tag + 10 x value into the gate's log
struct GateHolder {
    std::int32_t value = 0;
    std::shared_ptr<Gate> gatePtr;
    Gate& gate() { return *gatePtr; }
    GateHolder& self() { return *this; }
    std::int32_t record(std::int32_t tag) { return gatePtr->note(tag + 10 * value); }
};
} // namespace nodetest

KESTRUM_MEMBERS_EXCEPT(nodetest::GateHolder, "nodetest::GateHolder", (KESTRUM_MEMBER(value)), (),
                       (KESTRUM_LEFT_OUT(gatePtr)));
KESTRUM_FUNCTIONS(nodetest::GateHolder, KESTRUM_FUNCTION(gate), KESTRUM_FUNCTION(self), KESTRUM_FUNCTION(record));

namespace {
// A server with the fixture elements ("widget" 0, "registry" 1) and a gate (2) it holds
// shared with the test, and a client of it that has its content.
struct GatedServer {
    explicit GatedServer(const NodeSettings& serverSettings = {}, std::uint64_t clientId = 2)
        : server(anyPort, anyPort, 1, serverSettings)
    {
        fixtures::populate(server.store());
        gateRef = server.store().insertShared("gate", gate);
        client = std::make_unique<ClientNode>(server.receiverEndpoint(), server.senderEndpoint(), clientId);
        ready = requestContent(*client, 1).has_value();
    }

    template <class R>
    RPCFuture<R> send(messages::Call call, std::chrono::milliseconds timeout = 20s)
    {
        RPCFuture<R> answer(timeout);
        answer.attachTo(call);
        client->channel().push(std::move(call));
        return answer;
    }

    // Sends the gate's waiting call (tag 1) and returns once it holds there.
    RPCFuture<std::int32_t> hold()
    {
        auto held = send<std::int32_t>(makeCall(gateRef, 0, std::int32_t{1}));
        holding = gate->awaitWaiting(1, 10s);
        return held;
    }
    RPCFuture<std::int32_t> note(std::int32_t tag) { return send<std::int32_t>(makeCall(gateRef, 1, tag)); }

    ServerNode server;
    bool holding = false;
    std::shared_ptr<nodetest::Gate> gate = std::make_shared<nodetest::Gate>();
    StoreRef gateRef;
    std::unique_ptr<ClientNode> client;
    bool ready = false;
};

const StoreRef widgetRef{1, 0};
const StoreRef registryRef{1, 1};
} // namespace

// While one element's waiting call holds, the server answers calls and reads of other
// elements and content requests; the waiting element's own later calls stay behind it,
// and everything is answered in its element's order once it goes on.
TEST(NodeService, AWaitingCallHoldsOnlyItsOwnElement)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    auto held = s.hold();
    ASSERT_TRUE(s.holding);
    auto behind = s.note(2);
    s.client->channel().push(makeSet(widgetRef, 1, std::int32_t{41}));
    auto behindToo = s.note(3);

    EXPECT_EQ(callAndWait<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 5000ms), 3);
    EXPECT_EQ(callAndWait<std::int32_t>(*s.client, makeGet(widgetRef, 1), 5000ms), 41);
    EXPECT_EQ(callError<std::uint32_t>(*s.client, makeCall(widgetRef, 3, std::uint32_t{4}), 5000ms), "widget failure 4");
    const auto content = requestContent(*s.client, 1, 5000ms);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), 3u);
    // Answers come in the order the server sends them: had the gate's later calls run,
    // their answers would be in by now.
    EXPECT_FALSE(behind.ready());
    EXPECT_FALSE(behindToo.ready());
    EXPECT_FALSE(held.ready());
    EXPECT_EQ(s.gate->log(), std::vector<std::int32_t>{});

    s.gate->open();
    EXPECT_EQ(held.get(), 1);
    EXPECT_EQ(behind.get(), 2);
    EXPECT_EQ(behindToo.get(), 3);
    EXPECT_EQ(s.gate->log(), (std::vector<std::int32_t>{1, 2, 3}));
    // Back to idle: the next call on the gate runs at once.
    EXPECT_EQ(s.note(4).get(), 4);
    EXPECT_TRUE(waitUntil([&] { return s.server.dispatcher().busyElements() == 0; }, 5000ms));
}

// A waiting row reached through hops holds its element's later messages (quick calls through
// hops, direct calls, sets, gets) in the order they came; other elements go on meanwhile.
TEST(NodeService, AWaitingCallReachedThroughHopsKeepsItsElementsOrder)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    auto holder = std::make_shared<nodetest::GateHolder>();
    holder->gatePtr = s.gate;
    const StoreRef holderRef = s.server.store().insertShared("holder", holder);
    // holder.gate().pass(tag), holder.self().record(tag)
    const auto through = [&](std::uint64_t accessor, std::uint64_t row, std::int32_t tag) {
        const std::vector<nodetest::Hop> path{nodetest::hop(accessor)};
        auto call = nodetest::makeNestedCall(holderRef, path, StoreCommand::call, row, serializeToBuffer(tag));
        return s.send<std::int32_t>(std::move(call));
    };

    auto held = through(0, 0, 1);
    ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    auto quick = through(1, 2, 2);
    s.client->channel().push(makeSet(holderRef, 0, std::int32_t{5}));
    auto direct = s.send<std::int32_t>(makeCall(holderRef, 2, std::int32_t{3}));
    auto read = s.send<std::int32_t>(makeGet(holderRef, 0));

    EXPECT_EQ(callAndWait<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 5000ms), 3);
    EXPECT_FALSE(quick.ready());
    EXPECT_FALSE(direct.ready());
    EXPECT_FALSE(read.ready());
    EXPECT_EQ(s.gate->log(), std::vector<std::int32_t>{});

    s.gate->open();
    EXPECT_EQ(held.get(), 1);
    EXPECT_EQ(quick.get(), 2);   // before the set
    EXPECT_EQ(direct.get(), 53); // after it
    EXPECT_EQ(read.get(), 5);
    EXPECT_EQ(s.gate->log(), (std::vector<std::int32_t>{1, 2, 53}));
}

// An element erased while its waiting call holds lives until that call is done; what
// was queued behind it then finds no element and is answered so.
TEST(NodeService, AnElementErasedUnderAWaitingCallGoesWhenTheCallIsDone)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    auto held = s.hold();
    ASSERT_TRUE(s.holding);
    auto behind = s.note(2);
    const std::weak_ptr<nodetest::Gate> watch = s.gate;
    s.gate.reset();
    EXPECT_TRUE(callAndWait<bool>(*s.client, makeCall(registryRef, 1, std::string("gate")), 5000ms));
    ASSERT_FALSE(watch.expired()) << "destroyed under its running call";
    watch.lock()->open();
    EXPECT_EQ(held.get(), 1);
    try {
        behind.get();
        ADD_FAILURE() << "a call queued for an erased element was run";
    } catch (const RemoteError& e) {
        EXPECT_EQ(std::string(e.what()), "Store 1 has no element with object id 2");
    }
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }, 5000ms));
}

// Calls that cannot be sent fail at once instead of waiting for their deadline: a client's
// call when its server takes nothing, and a call the server is to relay to a node that is
// not connected.
TEST(NodeService, CallsThatCannotBeSentFailAtOnce)
{
    {
        NodeSettings settings;
        settings.sendTimeout = 50ms;
        // Nobody listens where this client sends.
        ClientNode lonely(nodetest::freeEndpoint(), nodetest::freeEndpoint(), 2, settings);
        RPCFuture<std::int32_t> answer(60s);
        auto call = makeCall(widgetRef, 0, 1, 2);
        answer.attachTo(call);
        lonely.channel().push(std::move(call));
        ASSERT_TRUE(answer.waitUntil(nodetest::Clock::now() + 10s)) << "still waiting for its deadline";
        EXPECT_THROW(
            try { answer.get(); } catch (const RemoteError& e) {
                EXPECT_EQ(std::string(e.what()), unreachableText(1));
                throw;
            },
            RemoteError);
        EXPECT_EQ(lonely.dispatcher().pendingReplies(), 0u);
    }
    GatedServer s;
    ASSERT_TRUE(s.ready);
    EXPECT_EQ(callError<std::int32_t>(*s.client, makeCall(StoreRef{7, 0}, 0, 1, 2), 10000ms), unreachableText(7));
}

// A peer that never reads, subscribed to everything ("") or to the id text of one whose
// id it is a prefix of ("2" for 21), does not silence a client that reads: long past the
// point where its own queue and socket buffers are full, the client gets every answer.
TEST(NodeService, APeerThatStopsReadingCostsOnlyItself)
{
    NodeSettings settings;
    settings.publisherHighWaterMark = 50;
    GatedServer s(settings, 21);
    ASSERT_TRUE(s.ready);
    zmq::context_t context;
    std::vector<zmq::socket_t> silent;
    for (const char* topic : {"", "2"}) {
        auto& sub = silent.emplace_back(context, zmq::socket_type::sub);
        sub.set(zmq::sockopt::linger, 0);
        sub.set(zmq::sockopt::rcvhwm, 1);
        sub.set(zmq::sockopt::rcvbuf, 4096);
        sub.connect(s.server.senderEndpoint());
        sub.set(zmq::sockopt::subscribe, topic);
    }
    // The prefix peer takes what is sent to 21 once its subscription is in: each answer it
    // takes in brings its queue nearer to full.
    const std::vector<std::uint8_t> payload(32 * 1024, 5);
    for (int i = 0; i < 2000; ++i) {
        std::vector<std::uint8_t> echoed;
        try {
            echoed = callAndWait<std::vector<std::uint8_t>>(*s.client, makeCall(widgetRef, 5, payload), 5000ms);
        } catch (const RemoteError& e) {
            FAIL() << "call " << i << ": " << e.what();
        }
        ASSERT_EQ(echoed.size(), payload.size()) << "call " << i;
    }
}

// Requests for the content under made-up ids make no observers: only a node subscribed to
// its id text observes. The last request comes from a peer that is subscribed; once its
// answer is in, every earlier one of the same connection was handled.
TEST(NodeService, ForgedContentRequestsMakeNoObservers)
{
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    zmq::context_t context;
    zmq::socket_t push(context, zmq::socket_type::push), sub(context, zmq::socket_type::sub);
    for (auto* socket : {&push, &sub}) socket->set(zmq::sockopt::linger, 0);
    push.set(zmq::sockopt::sndhwm, 0);
    push.connect(server.receiverEndpoint());
    sub.connect(server.senderEndpoint());
    sub.set(zmq::sockopt::subscribe, "999");
    sub.set(zmq::sockopt::rcvtimeo, 100);
    const auto sendReport = [&](std::uint64_t caller) {
        messages::Call report = makeReportCall(1);
        report.buffer = callerTrailer(caller, "r");
        push.send(messageHeader(1), zmq::send_flags::sndmore);
        push.send(messageBody(std::move(report)), zmq::send_flags::none);
    };
    constexpr std::uint64_t forged = 220000;
    for (std::uint64_t caller = 1000; caller < 1000 + forged; ++caller) sendReport(caller);
    zmq::message_t frame;
    ASSERT_TRUE(waitUntil(
        [&] {
            sendReport(999);
            return sub.recv(frame).has_value();
        },
        60000ms));
    EXPECT_EQ(server.store().getObserverNodes(), (std::unordered_set<std::uint64_t>{999}));
}

// A server that freezes (SIGSTOP) answers no heartbeat: within seconds the client takes
// the connection as lost, its waiting call fails, and it notices when the server is back.
TEST(NodeService, AFrozenServerIsFoundOutByHeartbeats)
{
    auto server = nodetest::TestServerProcess::start(1);
    NodeSettings settings;
    settings.heartbeats = Heartbeats{100ms, 500ms};
    ClientNode client(server->pull, server->pub, 2, settings);
    ASSERT_TRUE(requestContent(client, 1));
    ASSERT_TRUE(server->freeze());
    const auto start = nodetest::Clock::now();
    EXPECT_EQ(callError<std::int32_t>(client, makeCall(widgetRef, 0, 1, 2), 60000ms), connectionLostText);
    EXPECT_LT(nodetest::Clock::now() - start, 10s);
    EXPECT_TRUE(client.dispatcher().isConnectionLost());
    ASSERT_TRUE(server->resume());
    EXPECT_TRUE(waitUntil([&] { return !client.dispatcher().isConnectionLost(); }, 10000ms));
    // Answered once the client's subscription is back at the server.
    EXPECT_TRUE(waitUntil([&] { return callError<std::int32_t>(client, makeCall(widgetRef, 0, 1, 2), 200ms).empty(); },
                          10000ms));
}
