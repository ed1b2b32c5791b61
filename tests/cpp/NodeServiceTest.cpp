// What one slow, silent or hostile peer or element may cost the others of a node: calls that
// wait run beside everything else, a peer that stops reading or a frozen server is found
// out, and requests under made-up ids leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "ErrorText.hpp"
#include "GatedServer.hpp"
#include "NodeTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/workers/ElementWorkers.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/node/StoreHolder.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::anyPort;
using nodetest::callAndWait;
using nodetest::callError;
using nodetest::errorOf;
using nodetest::GatedServer;
using nodetest::registryRef;
using nodetest::requestContent;
using nodetest::waitUntil;
using nodetest::widgetRef;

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
    const StoreRef holderRef = s.insertHolder();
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

// A client restarted under the node id of one that left while its call waited: the late
// answer to that call is not taken for the answer to the new client's call of the same number.
TEST(NodeService, ARestartedClientGetsOnlyItsOwnAnswers)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    std::uint64_t instance = 0;
    {
        ClientNode before(s.server.receiverEndpoint(), s.server.senderEndpoint(), 3);
        ASSERT_TRUE(requestContent(before, 1));
        // A few calls first: the new client's content request may take more attempts than this one's.
        for (std::int32_t tag = 0; tag < 5; ++tag)
            ASSERT_EQ(callAndWait<std::int32_t>(before, makeCall(s.gateRef, 1, tag), 5000ms), tag);
        instance = before.dispatcher().instance();
        RPCFuture<std::int32_t> lost(60s);
        auto call = makeCall(s.gateRef, 0, std::int32_t{1});
        lost.attachTo(call);
        before.channel().push(std::move(call));
        ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    }
    ClientNode after(s.server.receiverEndpoint(), s.server.senderEndpoint(), 3);
    EXPECT_NE(after.dispatcher().instance(), instance);
    // Numbered from 0 again, its calls come to the number of the call still in hand.
    ASSERT_TRUE(requestContent(after, 1));
    std::vector<RPCFuture<std::int32_t>> answers;
    for (std::int32_t tag = 10; tag < 30; ++tag) {
        answers.emplace_back(20s);
        auto call = makeCall(s.gateRef, 1, tag);
        answers.back().attachTo(call);
        after.channel().push(std::move(call));
    }
    // Once this is answered, the calls before it are filed here and queued at the server.
    EXPECT_EQ(callAndWait<std::int32_t>(after, makeCall(widgetRef, 0, 1, 2), 5000ms), 3);
    s.gate->open();
    for (std::int32_t tag = 10; tag < 30; ++tag) EXPECT_EQ(answers[tag - 10].get(), tag);
}

// A waiting row reached through more hops than the node looks into before it runs a message
// still runs off the dispatcher: the node answers other elements while it holds.
TEST(NodeService, AWaitingRowDeepDownRunsOffTheDispatcher)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    const StoreRef holderRef = s.insertHolder();
    std::vector<nodetest::Hop> path(6, nodetest::hop(1)); // self() six times
    path.push_back(nodetest::hop(0));                      // then gate()
    auto held = s.send<std::int32_t>(
        nodetest::makeNestedCall(holderRef, path, StoreCommand::call, 0, serializeToBuffer(std::int32_t{1})));
    ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    const auto answered = [&] {
        return callError<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 3000ms);
    }();
    s.gate->open();
    EXPECT_EQ(answered, "") << "the dispatcher ran the waiting row";
    EXPECT_EQ(held.get(), 1);
}

// A server held up by a slow quick call takes in only a few of a peer's messages meanwhile:
// the rest waits at the peer, whose sends past its own queue fail, each to its caller. No call
// is lost without a word: each is answered, once the server goes on, or fails as not sent.
TEST(NodeService, AFloodTowardsAHeldUpServerWaitsAtItsSender)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    auto stalled = s.send<std::int32_t>(makeCall(s.gateRef, 3, std::int32_t{7}));
    ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    constexpr int calls = 1500; // of 64 KiB: more than the client's queue and the sockets' buffers hold
    const std::vector<std::uint8_t> payload(64 * 1024, 3);
    std::vector<RPCFuture<std::uint64_t>> answers;
    for (int i = 0; i < calls; ++i) answers.push_back(s.send<std::uint64_t>(makeCall(s.gateRef, 2, payload), 60s));
    // Those past what the client's queue holds fail once a send has waited its time-out.
    const bool lastEnded = waitUntil([&] { return answers.back().ready(); }, 20000ms);
    s.gate->open();
    ASSERT_TRUE(lastEnded) << "the server took in the whole flood";
    EXPECT_EQ(stalled.get(), 7);
    int answered = 0, unsent = 0;
    for (auto& answer : answers) {
        const std::string outcome = errorOf(answer);
        if (outcome == "answered") ++answered;
        else if (outcome == unreachableText(1)) ++unsent;
        else ADD_FAILURE() << outcome;
    }
    EXPECT_EQ(answered + unsent, calls);
    EXPECT_GT(unsent, 0);
    EXPECT_GT(answered, sendHighWaterMark / 2); // what its queue held
}

// Calls that cannot be sent fail at once instead of waiting for their deadline: a client's
// call when its server takes nothing, and a call the server is to relay to a node that is
// not connected. A peer of another kind where the client subscribes (a server's PULL socket,
// the endpoints swapped) fails each handshake: that is no connection lost, since none was made.
TEST(NodeService, CallsThatCannotBeSentFailAtOnce)
{
    for (const bool otherPeer : {false, true}) {
        SCOPED_TRACE(otherPeer ? "a peer of another kind where it subscribes" : "nobody at either endpoint");
        NodeSettings settings;
        settings.sendTimeout = 50ms;
        settings.heartbeats = Heartbeats{100ms, 1000ms};
        const nodetest::UnusedEndpoint sendTo, subscribeTo;
        zmq::context_t context;
        zmq::socket_t pull(context, zmq::socket_type::pull);
        pull.set(zmq::sockopt::linger, 0);
        if (otherPeer) pull.bind("tcp://127.0.0.1:*");
        const std::string subscribed = otherPeer ? pull.get(zmq::sockopt::last_endpoint) : subscribeTo.endpoint;
        ClientNode lonely(sendTo.endpoint, subscribed, 2, settings);
        RPCFuture<std::int32_t> answer(60s);
        auto call = makeCall(widgetRef, 0, 1, 2);
        answer.attachTo(call);
        lonely.channel().push(std::move(call));
        ASSERT_TRUE(answer.waitUntil(nodetest::Clock::now() + 10s)) << "still waiting for its deadline";
        EXPECT_EQ(errorOf(answer), unreachableText(1));
        EXPECT_EQ(lonely.dispatcher().pendingReplies(), 0u);
        EXPECT_FALSE(lonely.dispatcher().isConnectionLost());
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
