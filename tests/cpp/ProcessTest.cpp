// A client node talking to kestrum-test-server, a separate process, over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>

#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "TestBytes.hpp"
#include "TestFixtures.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/transport/ZMQTransport.hpp"
#include "kestrum/remote/Element.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::hop;
using nodetest::makeNestedCall;
using nodetest::callAndWait;
using nodetest::callError;
using nodetest::requestContent;
using nodetest::TestServerProcess;
using nodetest::waitUntil;

namespace {
constexpr std::uint64_t serverId = 1;
const StoreRef widget{serverId, 0};
const StoreRef registry{serverId, 1};

struct WithServer : ::testing::Test {
    std::unique_ptr<TestServerProcess> server = TestServerProcess::start(serverId);
    std::unique_ptr<ClientNode> client = makeClient(2);

    std::unique_ptr<ClientNode> makeClient(std::uint64_t id, NodeSettings settings = {})
    {
        auto node = std::make_unique<ClientNode>(server->pull, server->pub, id, settings);
        EXPECT_TRUE(requestContent(*node, serverId)) << "no content from the server";
        return node;
    }
};
} // namespace

TEST_F(WithServer, CallsGetsAndHops)
{
    EXPECT_EQ(callAndWait<std::int32_t>(*client, makeCall(widget, 0, std::int32_t{40}, std::int32_t{2})), 42);
    EXPECT_EQ(callAndWait<std::string>(*client, makeCall(widget, 1, std::string("you"))), "hello you");
    callAndWait<void>(*client, makeCall(widget, 2));
    EXPECT_EQ(callAndWait<std::int32_t>(*client, makeGet(widget, 1)), 1);
    EXPECT_EQ(callAndWait<Bytes>(*client, makeCall(widget, 5, Bytes{9, 8})), (Bytes{9, 8}));

    // A set straight to the object, then read back.
    client->channel().push(makeSet(widget, 0, std::string("renamed")));
    EXPECT_EQ(callAndWait<std::string>(*client, makeGet(widget, 0)), "renamed");

    // Through the accessor to the sub-object, and on to a property value.
    EXPECT_EQ(callAndWait<std::uint32_t>(*client, makeNestedCall(widget, {hop(4)}, StoreCommand::call, 4,
                                                                   serializeToBuffer(std::uint32_t{3}))),
              30u);
    client->channel().push(makeNestedCall(widget, {hop(4), hop(2)}, StoreCommand::set, 0,
                                          serializeToBuffer(std::vector<double>{1, 2, 3})));
    EXPECT_EQ(callAndWait<std::vector<double>>(*client, makeNestedCall(widget, {hop(4), hop(2)}, StoreCommand::get, 0)),
              (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(callAndWait<std::string>(*client, makeNestedCall(widget, {hop(7, std::uint32_t{0})}, StoreCommand::get, 1)),
              "sensor");
}

TEST_F(WithServer, FailuresAreAnsweredWithErrors)
{
    EXPECT_EQ(callError<std::uint32_t>(*client, makeCall(widget, 3, std::uint32_t{5})), "widget failure 5");
    EXPECT_EQ(callError<void>(*client, makeCall(StoreRef{serverId, 55}, 0)), "Store 1 has no element with object id 55");
    EXPECT_NE(callError<void>(*client, makeCall(widget, 99)).find("fixtures::Widget has 13 functions"), std::string::npos);
    EXPECT_EQ(callError<void>(*client, makeNestedCall(widget, {hop(99)}, StoreCommand::call, 0)).rfind("Tuple index out of range!", 0),
              0u);
    EXPECT_EQ(callError<void>(*client, makeNestedCall(widget, {hop(7, std::uint32_t{3})}, StoreCommand::call, 0)),
              "no sensor 3");
    // The server goes on.
    EXPECT_EQ(callAndWait<std::int32_t>(*client, makeCall(widget, 0, 1, 1)), 2);
}

TEST_F(WithServer, ContentUpdatesArriveBeforeTheAnswer)
{
    std::mutex mutex;
    std::vector<std::string> events;
    client->dispatcher().setOnResponseMessageCommandCallback(StoreCommand::contentUpdate, [&](std::stringstream& s) {
        const auto update = readContentUpdate(s);
        std::lock_guard lock(mutex);
        events.push_back((update.at(0).status == ElementStatus::Added ? "added " : "removed ") + update.at(0).name);
    });
    auto call = makeCall(registry, 0, std::string("extra"));
    RPCFuture<StoreRef> answer(3s);
    answer.attachTo(call);
    auto* eventsPtr = &events;
    auto* mutexPtr = &mutex;
    call.replyCallback = [inner = call.replyCallback, eventsPtr, mutexPtr](std::stringstream& s) {
        {
            std::lock_guard lock(*mutexPtr);
            eventsPtr->push_back("answer");
        }
        inner(s);
    };
    client->channel().push(std::move(call));
    EXPECT_EQ(answer.get(), (StoreRef{serverId, 2}));
    EXPECT_TRUE(callAndWait<bool>(*client, makeCall(registry, 1, std::string("extra"))));
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return events.size() == 3;
        },
        2000ms));
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"added extra", "answer", "removed extra"}));
}

TEST_F(WithServer, ServerThatClosesTellsItsObserver)
{
    std::promise<std::uint64_t> closed;
    client->dispatcher().setOnResponseMessageCommandCallback(
        StoreCommand::storeClosed, [&](std::stringstream& s) { closed.set_value(readStoreClosed(s)); });
    EXPECT_EQ(server->terminate(), 0);
    auto notice = closed.get_future();
    ASSERT_EQ(notice.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(notice.get(), serverId);
    // The connection goes with the server: calls fail at once, and the client still closes promptly.
    EXPECT_EQ(callError<void>(*client, makeCall(widget, 2), 3000ms), connectionLostText);
    const auto start = nodetest::Clock::now();
    client.reset();
    EXPECT_LT(nodetest::Clock::now() - start, 3000ms);
}

// How a client logs the loss of its server: an orderly close that leaves nothing waiting
// is no warning; calls that failed, or a store it observes that went without its notice, are.
TEST(ServerLoss, IsAWarningOnlyWhenCallsFailedOrAnObservedStoreWentWithoutNotice)
{
    enum class End { terminate, kill };
    const struct {
        const char* name;
        End end;
        bool observing;
        bool waiting;
        log4cpp::Priority::Value level;
        std::string tail;
        // A content request of the node's own waits instead of a call.
        bool asking = false;
    } cases[] = {
        {"closed while observed", End::terminate, true, false, log4cpp::Priority::INFO, "; 0 waiting calls failed"},
        {"closed, not observed", End::terminate, false, false, log4cpp::Priority::INFO, "; 0 waiting calls failed"},
        {"killed while observed", End::kill, true, false, log4cpp::Priority::WARN,
         "; 0 waiting calls failed; an observed store closed without notice"},
        {"killed during a call", End::kill, false, true, log4cpp::Priority::WARN, "; 1 waiting calls failed"},
        // Asked for again once the server is back; one left over from an open that took another's answer waits
        // for nobody: no call failed.
        {"killed during a content request", End::kill, false, false, log4cpp::Priority::WARN,
         "; 0 waiting calls failed; an observed store closed without notice", true},
    };
    // Info lines too, for this test only.
    struct InfoLevel {
        log4cpp::Category& category = log4cpp::Category::getInstance("kestrum::Dispatcher");
        InfoLevel() { category.setPriority(log4cpp::Priority::INFO); }
        ~InfoLevel() { category.setPriority(log4cpp::Priority::NOTSET); }
    } infoLevel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = TestServerProcess::start(serverId);
        ClientNode client(server->pull, server->pub, 2);
        ASSERT_TRUE(requestContent(client, serverId));
        if (!c.observing) client.dispatcher().stopObserving(serverId);
        std::optional<RPCFuture<std::uint32_t>> answer;
        if (c.waiting) {
            auto call = makeCall(registry, 7, std::string("busy"), std::uint32_t{60000});
            answer.emplace(120s);
            answer->attachTo(call);
            client.channel().push(std::move(call));
            ASSERT_TRUE(server->writesLine("busy"));
        }
        std::optional<RPCFuture<std::vector<ElementDescription>>> content;
        if (c.asking) {
            // Frozen, the server answers nothing: the request waits (once those of the first ask have gone).
            ASSERT_TRUE(waitUntil([&] { return client.dispatcher().pendingReplies() == 0; }, 5000ms));
            ASSERT_TRUE(server->freeze());
            auto call = makeReportCall(serverId);
            content.emplace(120s);
            content->attachTo(call);
            client.channel().push(std::move(call));
            ASSERT_TRUE(waitUntil([&] { return client.dispatcher().pendingReplies() == 1; }, 5000ms));
        }
        testsupport::LogCapture log("kestrum::Dispatcher");
        const auto losses = [&] {
            std::vector<testsupport::LogCapture::Line> found;
            for (auto& line : log.lines())
                if (line.message.find("closed the connection") != std::string::npos) found.push_back(line);
            return found;
        };
        if (c.end == End::terminate) EXPECT_EQ(server->terminate(), 0);
        else server->kill();
        ASSERT_TRUE(waitUntil([&] { return !losses().empty(); }, 10000ms));
        const auto lines = losses();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, c.level);
        EXPECT_EQ(lines[0].message, "node 2: the server at " + server->pub + " closed the connection" + c.tail);
    }
}

// The server process is killed while it serves a call: the call fails within moments, not
// at its deadline; calls made meanwhile fail at once; a server started again on the same
// endpoints is reached without a new client.
TEST_F(WithServer, AKilledServerEndsWaitingCallsAndIsReachedAgainWhenItComesBack)
{
    auto call = makeCall(registry, 7, std::string("busy"), std::uint32_t{60000});
    RPCFuture<std::uint32_t> answer(120s);
    answer.attachTo(call);
    client->channel().push(std::move(call));
    ASSERT_TRUE(server->writesLine("busy"));

    const auto start = nodetest::Clock::now();
    server->kill();
    try {
        answer.get();
        ADD_FAILURE() << "answered";
    } catch (const RemoteError& e) {
        EXPECT_STREQ(e.what(), connectionLostText);
    }
    EXPECT_LT(nodetest::Clock::now() - start, 5s);
    EXPECT_TRUE(client->dispatcher().isConnectionLost());
    EXPECT_EQ(client->dispatcher().pendingReplies(), 0u);
    EXPECT_EQ(callError<void>(*client, makeCall(widget, 2), 3000ms), connectionLostText);

    TestServerProcess again(server->pub, server->pull, serverId);
    ASSERT_TRUE(again.ready());
    ASSERT_TRUE(waitUntil([&] { return !client->dispatcher().isConnectionLost(); }, 5000ms));
    ASSERT_TRUE(requestContent(*client, serverId));
    EXPECT_EQ(callAndWait<std::int32_t>(*client, makeCall(widget, 0, std::int32_t{40}, std::int32_t{2})), 42);
}

// A thread that found its target, then was held up (its lock let go) for the whole restart of
// the server, sends only after the client is connected to the server started again on the same
// endpoints: what it found was the server that went, so its write does not reach the new one and
// its call fails as lost. What is found again, in the connection now there, goes out.
TEST_F(WithServer, WhatWasFoundBeforeARestartDoesNotReachTheServerStartedAgain)
{
    const std::uint64_t found = client->dispatcher().newEpoch();
    server->kill();
    ASSERT_TRUE(waitUntil([&] { return client->dispatcher().isConnectionLost(); }, 10000ms));
    TestServerProcess again(server->pub, server->pull, serverId);
    ASSERT_TRUE(again.ready());
    ASSERT_TRUE(waitUntil([&] { return !client->dispatcher().isConnectionLost(); }, 5000ms));
    ASSERT_TRUE(requestContent(*client, serverId));

    // The held-up thread sends now, with what its check found.
    const auto sendAsFound = [&](std::uint64_t epoch, messages::Message message) {
        std::visit([epoch](auto& m) {
            if constexpr (requires { m.epoch; }) m.epoch = epoch;
        }, message);
        remote::push(client->channelHandle(), std::move(message));
    };
    sendAsFound(found, makeSet(widget, 0, std::string("stale")));
    auto call = makeCall(widget, 0, std::int32_t{40}, std::int32_t{2});
    RPCFuture<std::int32_t> answer(5s);
    answer.attachTo(call);
    sendAsFound(found, std::move(call));
    try {
        answer.get();
        ADD_FAILURE() << "answered";
    } catch (const RemoteError& e) {
        EXPECT_STREQ(e.what(), connectionLostText);
    }
    EXPECT_NE(callAndWait<std::string>(*client, makeGet(widget, 0)), "stale");

    const std::uint64_t now = client->dispatcher().newEpoch();
    EXPECT_TRUE(client->dispatcher().lostSince(found));
    EXPECT_FALSE(client->dispatcher().lostSince(now));
    sendAsFound(now, makeSet(widget, 0, std::string("fresh")));
    EXPECT_EQ(callAndWait<std::string>(*client, makeGet(widget, 0)), "fresh");
}

namespace {
// Whether this machine has an open TCP connection to the loopback port (the kernel's own table).
bool connectedToLoopbackPort(int port)
{
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && remote == wanted && state == "01") return true;
    }
    return false;
}

int portOf(const std::string& endpoint) { return std::stoi(endpoint.substr(endpoint.rfind(':') + 1)); }
} // namespace

// A client whose dispatcher is held up (a slow timer callback, out of its turn) for the whole
// restart of its server: its own sockets connect to the server started again meanwhile, the news
// unread. What a thread sends then, with a target it found before, does not reach the new server.
TEST_F(WithServer, WhatASenderFoundBeforeARestartThatItsHeldUpDispatcherDidNotSeeDoesNotReachTheNewServer)
{
    const auto before = callAndWait<std::string>(*client, makeGet(widget, 0));
    const std::uint64_t found = client->dispatcher().newEpoch();
    std::promise<void> held;
    std::promise<void> release;
    auto released = release.get_future().share();
    client->dispatcher().runAfter(nodetest::Clock::now(), [&held, released] {
        held.set_value();
        released.wait();
    });
    held.get_future().wait();
    server->kill();
    TestServerProcess again(server->pub, server->pull, serverId);
    ASSERT_TRUE(again.ready());
    // The client's sender is connected to the new server, and a connection made after it has
    // completed its handshake there.
    ASSERT_TRUE(waitUntil([&] { return connectedToLoopbackPort(portOf(server->pull)); }, 20000ms));
    zmq::context_t context;
    zmq::socket_t probe(context, ZMQ_PUSH);
    probe.set(zmq::sockopt::linger, 0);
    probe.set(zmq::sockopt::immediate, 1);
    probe.connect(server->pull);
    zmq::pollitem_t writable{probe.handle(), 0, ZMQ_POLLOUT, 0};
    ASSERT_EQ(zmq::poll(&writable, 1, 20000ms), 1);
    probe.close();

    const auto sendAsFound = [&](messages::Message message) {
        std::visit([&](auto& m) {
            if constexpr (requires { m.epoch; }) m.epoch = found;
        }, message);
        remote::push(client->channelHandle(), std::move(message));
    };
    sendAsFound(makeSet(widget, 0, std::string("stale")));
    auto call = makeCall(widget, 0, std::int32_t{40}, std::int32_t{2});
    RPCFuture<std::int32_t> answer(5s);
    answer.attachTo(call);
    sendAsFound(std::move(call));
    release.set_value();
    try {
        answer.get();
        ADD_FAILURE() << "answered";
    } catch (const RemoteError& e) {
        EXPECT_STREQ(e.what(), connectionLostText);
    }
    ASSERT_TRUE(waitUntil([&] { return !client->dispatcher().isConnectionLost(); }, 10000ms));
    ASSERT_TRUE(requestContent(*client, serverId));
    EXPECT_EQ(callAndWait<std::string>(*client, makeGet(widget, 0)), before);
}

// A send that waits for room towards a server that stopped reading is still waiting when that
// server goes and another is started on its endpoints: it does not go to the new one.
TEST_F(WithServer, ASendWaitingForRoomWhenItsServerGoesDoesNotReachTheServerStartedAgain)
{
    NodeSettings settings;
    settings.sendTimeout = 60s;
    auto held = makeClient(3, settings);
    const auto before = callAndWait<std::string>(*held, makeGet(widget, 0));
    ASSERT_TRUE(server->freeze());
    const std::string large(64 << 10, 'x');
    for (int i = 0; !held->dispatcher().waitingForRoom(); ++i) {
        ASSERT_LT(i, 1000000) << "no send waited for room";
        if (held->channel().sizeApprox() < 16) held->channel().push(makeSet(widget, 0, "stale " + large));
        else std::this_thread::yield();
    }
    server->kill();
    TestServerProcess again(server->pub, server->pull, serverId);
    ASSERT_TRUE(again.ready());
    ASSERT_TRUE(waitUntil([&] { return !held->dispatcher().isConnectionLost(); }, 10000ms));
    ASSERT_TRUE(requestContent(*held, serverId));
    const auto now = callAndWait<std::string>(*held, makeGet(widget, 0));
    EXPECT_TRUE(now == before) << "a set meant for the server that went reached the one started again: "
                               << now.substr(0, 12) << "...";
}

TEST_F(WithServer, ClientOfAKilledServerStillCloses)
{
    NodeSettings settings;
    settings.sendTimeout = 50ms;
    auto other = makeClient(3, settings);
    server->kill();
    // Fill the queue towards the gone server: sends time out instead of blocking.
    for (int i = 0; i < 1500; ++i) other->channel().push(makeCall(widget, 2));
    const auto start = nodetest::Clock::now();
    other.reset();
    EXPECT_LT(nodetest::Clock::now() - start, 4000ms);
}

// A client made while its server's side of the handshake cannot run (stopped after it
// bound, as a loaded machine may hold it up) waits for that first connection longer than
// the send timeout: what it sends first is delivered, and nothing is dropped. A set is sent,
// not a call: its delivery does not hang on the answer's subscription being in first.
TEST(NodeProcess, WhatAClientSendsFirstWaitsForItsConnection)
{
    auto server = TestServerProcess::start(serverId);
    ASSERT_TRUE(server->freeze());
    testsupport::LogCapture log("kestrum::ZMQMessageForwarder");
    NodeSettings settings;
    settings.sendTimeout = 100ms;
    ClientNode client(server->pull, server->pub, 2, settings);
    client.channel().push(makeSet(widget, 0, std::string("first")));
    // Held for several send timeouts before its handshake can complete: a first send that
    // gave up at the send timeout would log its drop within that time.
    EXPECT_FALSE(waitUntil([&] { return !log.lines().empty(); }, 5 * settings.sendTimeout));
    ASSERT_TRUE(server->resume());
    ASSERT_TRUE(requestContent(client, serverId));
    EXPECT_EQ(callAndWait<std::string>(client, makeGet(widget, 0)), "first");
    for (const auto& line : log.lines()) ADD_FAILURE() << line.message;
}

// Two clients under one node id (two processes the same program started) each get what the
// server sends to that id. One that stops observing the store while the other still mirrors it
// does not end the other's observing: the other gets the changes that follow; once both have
// gone, the id observes no more. The server's log says once that the id is shared.
TEST(NodeProcess, ClientsUnderOneIdEachGoOnGettingTheChanges)
{
    auto server = TestServerProcess::start(serverId, true);
    const auto makeClient = [&](std::uint64_t id) {
        auto node = std::make_unique<ClientNode>(server->pull, server->pub, id, NodeSettings{});
        EXPECT_TRUE(requestContent(*node, serverId)) << "no content from the server";
        return node;
    };
    auto client = makeClient(2);
    auto first = makeClient(5);
    auto second = makeClient(5);
    std::mutex mutex;
    std::vector<std::string> added;
    second->dispatcher().setOnResponseMessageCommandCallback(StoreCommand::contentUpdate, [&](std::stringstream& s) {
        const auto update = readContentUpdate(s);
        std::lock_guard lock(mutex);
        for (const auto& element : update)
            if (element.status == ElementStatus::Added) added.push_back(element.name);
    });
    const auto observers = [&] {
        return callAndWait<std::vector<std::uint64_t>>(*client, makeCall(registry, 8));
    };
    EXPECT_EQ(observers(), (std::vector<std::uint64_t>{2, 5}));
    first->dispatcher().stopObserving(serverId);
    // Made after the unobserve, by the same client: the server has handled it by then.
    EXPECT_EQ(callAndWait<StoreRef>(*first, makeCall(registry, 0, std::string("later"))), (StoreRef{serverId, 2}));
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return added == std::vector<std::string>{"later"};
        },
        5000ms));
    EXPECT_EQ(observers(), (std::vector<std::uint64_t>{2, 5}));
    first.reset();
    second.reset();
    EXPECT_TRUE(waitUntil([&] { return observers() == std::vector<std::uint64_t>{2}; }, 10000ms));
    const std::string warning = "more than one process is connected under node id 5: each process should have a "
                                "node id of its own";
    ASSERT_TRUE(server->logContains(warning));
    const auto log = server->log();
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
    EXPECT_EQ(log.find("under node id 2:"), std::string::npos) << log;
}

// A node that replaces its process's node under the same id (a program that sets its node up again)
// goes on with the old one's call numbers: the server takes both for one client however long the old
// one's subscription stays beside the new one's, and each gets only its own answers; a node that draws
// its own numbers under the id is told apart, once.
TEST(NodeProcess, ANodeSetUpAgainUnderItsIdIsNotTakenForASecondProcess)
{
    auto server = TestServerProcess::start(serverId, true);
    auto first = std::make_unique<ClientNode>(server->pull, server->pub, 5, NodeSettings{});
    ASSERT_TRUE(requestContent(*first, serverId));
    NodeSettings again;
    again.dispatcher.calls = first->dispatcher().callNumbers();
    auto second = std::make_unique<ClientNode>(server->pull, server->pub, 5, again);
    ASSERT_TRUE(requestContent(*second, serverId));
    EXPECT_EQ(second->dispatcher().instance(), first->dispatcher().instance());
    // Both subscribed and calling at once, each answered alone.
    for (std::int32_t n = 0; n < 20; ++n) {
        EXPECT_EQ(callAndWait<std::int32_t>(*first, makeCall(widget, 0, n, std::int32_t{1})), n + 1);
        EXPECT_EQ(callAndWait<std::int32_t>(*second, makeCall(widget, 0, n, std::int32_t{2})), n + 2);
    }
    // A call refused at the server puts a known line in its log after anything the calls above brought up.
    EXPECT_EQ(callError<std::uint32_t>(*second, makeNestedCall(widget, {hop(7, std::uint32_t{1})}, StoreCommand::call, 0)),
              "no sensor 1");
    ASSERT_TRUE(server->logContains("refused: no sensor 1"));
    const std::string warning = "more than one process is connected under node id 5";
    EXPECT_EQ(server->log().find(warning), std::string::npos) << server->log();
    first.reset();

    auto other = std::make_unique<ClientNode>(server->pull, server->pub, 5, NodeSettings{});
    ASSERT_TRUE(requestContent(*other, serverId));
    EXPECT_NE(other->dispatcher().instance(), second->dispatcher().instance());
    EXPECT_EQ(callAndWait<std::int32_t>(*second, makeCall(widget, 0, std::int32_t{1}, std::int32_t{1})), 2);
    ASSERT_TRUE(server->logContains(warning, 10000ms)) << server->log();
    const auto log = server->log();
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
}

TEST_F(WithServer, ServerRelaysBetweenClients)
{
    // Client 3 serves its own widget; client 2 reaches it through the server.
    auto peer = makeClient(3);
    peer->store().insert("peer-widget", std::make_unique<fixtures::Widget>());
    EXPECT_EQ(callAndWait<std::int32_t>(*client, makeCall(StoreRef{3, 0}, 0, 5, 6)), 11);
    const auto content = requestContent(*client, 3);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->at(0).name, "peer-widget");
}

// Bad input from a peer that speaks ZeroMQ directly: each bad message is refused or
// answered with an error, and the next good one is answered.
TEST_F(WithServer, BadInputIsRefusedAndTheServerGoesOn)
{
    zmq::context_t context;
    zmq::socket_t push(context, zmq::socket_type::push);
    push.set(zmq::sockopt::linger, 0);
    push.connect(server->pull);
    zmq::socket_t sub(context, zmq::socket_type::sub);
    sub.set(zmq::sockopt::linger, 0);
    sub.set(zmq::sockopt::rcvtimeo, 100);
    sub.connect(server->pub);
    sub.set(zmq::sockopt::subscribe, "12");

    auto sendFrames = [&](const std::string& topic, const Bytes& body) {
        push.send(zmq::buffer(topic), zmq::send_flags::sndmore);
        push.send(zmq::buffer(body), zmq::send_flags::none);
    };
    auto callFrame = [](std::uint64_t objId, StoreCommand command, std::uint64_t index, Bytes payload,
                        const std::string& uuidText) {
        appendArgsToBuffer(payload, std::uint64_t{12}, uuidText);
        messages::Call call;
        call.header = messages::Header{0, serverId, objId, command, index};
        call.buffer = std::move(payload);
        return serializeToBuffer(messages::Message(std::move(call)));
    };
    // Answers for 12 that carry this uuid; nullopt when none came.
    auto answerFor = [&](const std::string& uuidText) -> std::optional<messages::Response> {
        const auto deadline = nodetest::Clock::now() + 1500ms;
        while (nodetest::Clock::now() < deadline) {
            zmq::message_t topic, body;
            if (!sub.recv(topic)) continue;
            if (!topic.more() || !sub.recv(body)) continue;
            auto message = deserializeZMQMessage(body);
            auto& r = std::get<messages::Response>(message);
            auto [text, stream] = splitUUIDAndResponse(r.buffer);
            if (text == uuidText) return std::move(r);
        }
        return std::nullopt;
    };
    auto good = [&](const std::string& uuidText) {
        sendFrames("1", callFrame(0, StoreCommand::call, 0, serializeToBuffer(3, 4), uuidText));
        auto r = answerFor(uuidText);
        ASSERT_TRUE(r) << "no answer to the good call " << uuidText;
        EXPECT_EQ(r->command, StoreCommand::response);
        auto [text, stream] = splitUUIDAndResponse(r->buffer);
        EXPECT_EQ(deserializeElement<std::int32_t>(stream), 7);
    };
    auto errorText = [&](const std::string& uuidText) -> std::string {
        auto r = answerFor(uuidText);
        if (!r) return "no answer";
        EXPECT_EQ(r->command, StoreCommand::error);
        auto [text, stream] = splitUUIDAndResponse(r->buffer);
        return deserializeElement<std::string>(stream);
    };

    // Wait for the subscription, then start.
    ASSERT_TRUE(waitUntil(
        [&] {
            sendFrames("1", callFrame(0, StoreCommand::call, 0, serializeToBuffer(3, 4), "probe"));
            return answerFor("probe").has_value();
        },
        5000ms));
    good("g0");

    // A one-frame message, and a three-frame message.
    push.send(zmq::buffer(std::string("1")), zmq::send_flags::none);
    push.send(zmq::buffer(std::string("1")), zmq::send_flags::sndmore);
    push.send(zmq::buffer(std::string("x")), zmq::send_flags::sndmore);
    push.send(zmq::buffer(std::string("y")), zmq::send_flags::none);
    good("g1");

    // Truncated frame: the buffer length says more than the frame holds. Refused.
    Bytes truncated = callFrame(0, StoreCommand::call, 0, serializeToBuffer(3, 4), "t1");
    truncated.resize(truncated.size() - 10);
    sendFrames("1", truncated);
    EXPECT_EQ(errorText("t1"), "no answer");
    good("g2");

    // A bad variant index. Refused.
    sendFrames("1", hexBytes("07 00 00 00 00 00 00 00"));
    good("g3");

    // A count larger than the payload (echo's byte vector): answered with an error.
    sendFrames("1", callFrame(0, StoreCommand::call, 5, serializeToBuffer(std::uint64_t{1} << 40), "c1"));
    EXPECT_NE(errorText("c1").find("Invalid size"), std::string::npos);
    good("g4");

    // A hop index past the table.
    {
        Bytes payload = serializeToBuffer(messages::Header{serverId, serverId, 0, StoreCommand::call, 0});
        sendFrames("1", callFrame(0, StoreCommand::internal, 99, payload, "h1"));
        EXPECT_EQ(errorText("h1").rfind("Tuple index out of range!", 0), 0u);
    }
    good("g5");

    // A call to an unknown object.
    sendFrames("1", callFrame(77, StoreCommand::call, 0, {}, "o1"));
    EXPECT_EQ(errorText("o1"), "Store 1 has no element with object id 77");
    good("g6");

    // An unknown command value.
    sendFrames("1", callFrame(0, static_cast<StoreCommand>(4000), 0, {}, "u1"));
    EXPECT_EQ(errorText("u1"), "Unknown command 4000");
    good("g7");

    // A member function that throws.
    sendFrames("1", callFrame(0, StoreCommand::call, 3, serializeToBuffer(std::uint32_t{8}), "f1"));
    EXPECT_EQ(errorText("f1"), "widget failure 8");
    good("g8");
}

// Node 1 (a client) sees none of node 12's traffic although ZeroMQ matches "1" as a prefix of "12".
TEST_F(WithServer, PrefixIdsDoNotSeeEachOthersTraffic)
{
    auto one = makeClient(11);
    auto oneTwo = makeClient(112);
    std::atomic<int> seenBy11{0}, seenBy112{0};
    one->dispatcher().setOnResponseMessageCommandCallback(StoreCommand::storeClosed,
                                                          [&](std::stringstream&) { ++seenBy11; });
    oneTwo->dispatcher().setOnResponseMessageCommandCallback(StoreCommand::storeClosed,
                                                             [&](std::stringstream&) { ++seenBy112; });
    // Client 2 sends notices to 112 through the server, then one to 11: the server's
    // publisher keeps their order, so once 11 has its own, any of 112's would be in.
    for (int i = 0; i < 5; ++i) client->channel().push(makeStoreClosed(112, 9));
    client->channel().push(makeStoreClosed(11, 9));
    ASSERT_TRUE(waitUntil([&] { return seenBy112 == 5 && seenBy11 >= 1; }, 10000ms));
    EXPECT_EQ(seenBy11, 1);
    EXPECT_EQ(seenBy112, 5);
}
