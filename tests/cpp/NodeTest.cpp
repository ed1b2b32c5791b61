// Nodes in one process over loopback: routing, notices, closing, idle cost.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "NodeTestSupport.hpp"
#include "TestFixtures.hpp"
#include "ThreadCpu.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::anyPort;
using nodetest::callAndWait;
using nodetest::callError;
using nodetest::requestContent;
using nodetest::waitUntil;

TEST(Node, ClientCallsAServerInTheSameProcess)
{
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    ClientNode client(server.receiverEndpoint(), server.senderEndpoint(), 2);
    const auto content = requestContent(client, 1);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->size(), 2u);
    EXPECT_EQ((*content)[0], (ElementDescription{{1, 0}, "fixtures::Widget", "widget", ElementStatus::Unchanged}));
    EXPECT_EQ((*content)[1].typeName, "fixtures::Registry");

    const StoreRef widget{1, 0};
    EXPECT_EQ(callAndWait<std::int32_t>(client, makeCall(widget, 0, 1, 2)), 3);
    EXPECT_EQ(callError<std::uint32_t>(client, makeCall(widget, 3, std::uint32_t{4})), "widget failure 4");
    EXPECT_EQ(client.dispatcher().pendingReplies(), 0u);
}

TEST(Node, ServerOnATakenEndpointThrows)
{
    ServerNode first(anyPort, anyPort, 1);
    const auto start = nodetest::Clock::now();
    EXPECT_THROW(ServerNode(first.senderEndpoint(), anyPort, 2), zmq::error_t);
    EXPECT_THROW(ServerNode(anyPort, first.receiverEndpoint(), 2), zmq::error_t);
    EXPECT_LT(nodetest::Clock::now() - start, 1000ms);
}

TEST(Node, ClientTakesOnlyItsOwnIdText)
{
    zmq::context_t context;
    Publisher publisher(context, anyPort);
    const nodetest::UnusedEndpoint nowhere;
    ClientNode client(nowhere.endpoint, publisher.endpoint(), 42);
    std::atomic<int> closed{0};
    std::atomic<std::uint64_t> lastId{0};
    client.dispatcher().setOnResponseMessageCommandCallback(StoreCommand::storeClosed, [&](std::stringstream& s) {
        lastId = readStoreClosed(s);
        ++closed;
    });
    // Until the subscription has arrived, publish probes; then one last probe, after
    // which no earlier one is still on its way (one publisher keeps the order).
    ASSERT_TRUE(waitUntil(
        [&] {
            publisher.publish(messageHeader(42), messageBody(makeStoreClosed(42, 1)));
            std::this_thread::sleep_for(5ms);
            return closed > 0;
        },
        10000ms));
    publisher.publish(messageHeader(42), messageBody(makeStoreClosed(42, 100)));
    ASSERT_TRUE(waitUntil([&] { return lastId == 100u; }, 10000ms));
    const int before = closed;
    publisher.publish(messageHeader(4), messageBody(makeStoreClosed(4, 2)));
    publisher.publish(messageHeader(421), messageBody(makeStoreClosed(421, 3)));
    publisher.publish(messageHeader(42), messageBody(makeStoreClosed(42, 4)));
    publisher.publish(messageHeader(42), messageBody(makeStoreClosed(42, 5)));
    ASSERT_TRUE(waitUntil([&] { return lastId == 5u; }, 10000ms));
    EXPECT_EQ(closed, before + 2) << "only the notices for 42 were taken";
}

TEST(Node, ClosingTellsEveryObserverAndDestroysTheElements)
{
    auto server = std::make_unique<ServerNode>(anyPort, anyPort, 1);
    fixtures::populate(server->store());
    ClientNode a(server->receiverEndpoint(), server->senderEndpoint(), 2);
    ClientNode b(server->receiverEndpoint(), server->senderEndpoint(), 3);
    std::promise<std::uint64_t> closedA, closedB;
    a.dispatcher().setOnResponseMessageCommandCallback(StoreCommand::storeClosed,
                                                       [&](std::stringstream& s) { closedA.set_value(readStoreClosed(s)); });
    b.dispatcher().setOnResponseMessageCommandCallback(StoreCommand::storeClosed,
                                                       [&](std::stringstream& s) { closedB.set_value(readStoreClosed(s)); });
    ASSERT_TRUE(requestContent(a, 1));
    ASSERT_TRUE(requestContent(b, 1));
    EXPECT_EQ(server->store().getObserverNodes(), (std::unordered_set<std::uint64_t>{2, 3}));

    const auto start = nodetest::Clock::now();
    server.reset();
    EXPECT_LT(nodetest::Clock::now() - start, 1500ms);
    auto fa = closedA.get_future(), fb = closedB.get_future();
    ASSERT_EQ(fa.wait_for(2s), std::future_status::ready);
    ASSERT_EQ(fb.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(fa.get(), 1u);
    EXPECT_EQ(fb.get(), 1u);
}

// A node stops observing a store when it says so, when it closes, and when its
// subscription ends without a word (the process went away).
TEST(Node, ObserversThatLeaveAreForgotten)
{
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    const auto observers = [&] { return server.store().getObserverNodes(); };
    using Ids = std::unordered_set<std::uint64_t>;
    auto a = std::make_unique<ClientNode>(server.receiverEndpoint(), server.senderEndpoint(), 2);
    ClientNode b(server.receiverEndpoint(), server.senderEndpoint(), 3);
    ASSERT_TRUE(requestContent(*a, 1));
    ASSERT_TRUE(requestContent(b, 1));

    // A peer that speaks ZeroMQ directly asks for the content as node 5, then goes silently.
    zmq::context_t context;
    zmq::socket_t push(context, zmq::socket_type::push), sub(context, zmq::socket_type::sub);
    for (auto* socket : {&push, &sub}) socket->set(zmq::sockopt::linger, 0);
    push.connect(server.receiverEndpoint());
    sub.connect(server.senderEndpoint());
    sub.set(zmq::sockopt::subscribe, "5");
    // Until its subscription has reached the server, a request makes no observer.
    ASSERT_TRUE(waitUntil(
        [&] {
            messages::Call report = makeReportCall(1);
            report.buffer = callerTrailer(5, "r");
            push.send(messageHeader(1), zmq::send_flags::sndmore);
            push.send(messageBody(std::move(report)), zmq::send_flags::none);
            std::this_thread::sleep_for(5ms);
            return observers() == Ids{2, 3, 5};
        },
        3000ms));

    sub.close();
    EXPECT_TRUE(waitUntil([&] { return observers() == Ids{2, 3}; }, 3000ms));
    b.dispatcher().stopObserving(1);
    EXPECT_TRUE(waitUntil([&] { return observers() == Ids{2}; }, 3000ms));
    EXPECT_TRUE(b.dispatcher().observedStores().empty());
    a->close();
    EXPECT_TRUE(waitUntil([&] { return observers().empty(); }, 3000ms));

    // A change now queues no notice for anybody.
    server.store().insert("later", std::make_unique<fixtures::Widget>());
    EXPECT_EQ(server.channel().sizeApprox(), 0u);
}

// A client's messages go out from the pushing thread when its dispatcher is idle and
// through the dispatcher when it is busy: either way, one thread's messages arrive in
// the order it sent them.
TEST(Node, OneThreadsMessagesKeepTheirOrderWhetherSentAtOnceOrQueued)
{
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    ClientNode client(server.receiverEndpoint(), server.senderEndpoint(), 2);
    ASSERT_TRUE(requestContent(client, 1));
    // Another thread keeps the client's dispatcher busy now and then with notices to itself.
    std::atomic<bool> done{false};
    std::atomic<int> notices{0};
    client.dispatcher().setOnResponseMessageCommandCallback(StoreCommand::storeClosed,
                                                            [&](std::stringstream&) { ++notices; });
    std::thread busy([&] {
        while (!done) {
            const int handled = notices + 20;
            for (int i = 0; i < 20; ++i) client.channel().push(makeStoreClosed(2, 9));
            while (notices < handled && !done) std::this_thread::yield();
        }
    });
    const StoreRef widget{1, 0};
    std::int32_t last = 0;
    for (std::int32_t i = 1; i <= 1000 && last == i - 1; ++i) {
        client.channel().push(makeSet(widget, 1, i - 1));
        client.channel().push(makeSet(widget, 1, i));
        try {
            last = callAndWait<std::int32_t>(client, makeGet(widget, 1));
        } catch (const RemoteError& e) {
            ADD_FAILURE() << "read " << i << ": " << e.what();
        }
        EXPECT_EQ(last, i);
    }
    done = true;
    busy.join();
    EXPECT_GT(notices, 0);
}

// A caller that sent its call itself takes the answer in itself while the dispatcher thread is
// idle, here held up in a timer's callback, outside its turn; an answer that follows a notice
// waits for the dispatcher thread, which handles the notice first.
TEST(Node, AWaitingCallerTakesItsOwnAnswerInButNeverAheadOfANotice)
{
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    ClientNode client(server.receiverEndpoint(), server.senderEndpoint(), 2);
    ASSERT_TRUE(requestContent(client, 1)); // an observer: the server's changes come as notices
    std::atomic<int> updates{0};
    client.dispatcher().setOnResponseMessageCommandCallback(StoreCommand::contentUpdate,
                                                            [&](std::stringstream&) { ++updates; });
    std::promise<void> held, release;
    const auto released = release.get_future().share();
    client.dispatcher().runAfter(nodetest::Clock::now(), [&] {
        held.set_value();
        released.wait();
    });
    held.get_future().wait();
    std::optional<std::promise<void>> holding(std::move(release));
    const auto goOn = [&] {
        if (holding) holding->set_value();
        holding.reset();
    };

    const StoreRef widget{1, 0}, registry{1, 1};
    try {
        for (std::int32_t i = 0; i < 20; ++i)
            EXPECT_EQ(callAndWait<std::int32_t>(client, makeCall(widget, 0, i, 2)), i + 2);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a call waited for the held-up dispatcher: " << e.what();
    }
    // add: the server's content update goes out before the answer.
    auto added = std::async(std::launch::async, [&] {
        const auto ref = callAndWait<StoreRef>(client, makeCall(registry, 0, std::string("more")));
        return std::make_pair(ref, updates.load());
    });
    // Both sent: the waiting caller reads the notice, which waits for the dispatcher thread, and
    // the answer behind it.
    EXPECT_TRUE(waitUntil([&] { return server.store().size() == 3; }, 5000ms));
    EXPECT_EQ(client.dispatcher().pendingReplies(), 1u);
    goOn();
    // Answered once the notice was handled.
    EXPECT_EQ(added.get(), std::make_pair(StoreRef{1, 2}, 1));
    EXPECT_EQ(updates.load(), 1);
}

// Threads that call at once each get their own answers, whichever of them, or the dispatcher
// thread, takes them in; notices to the dispatcher come between them.
TEST(Node, ThreadsCallingAtOnceEachGetTheirOwnAnswers)
{
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    ClientNode client(server.receiverEndpoint(), server.senderEndpoint(), 2);
    ASSERT_TRUE(requestContent(client, 1));
    std::atomic<int> notices{0};
    client.dispatcher().setOnResponseMessageCommandCallback(StoreCommand::storeClosed,
                                                            [&](std::stringstream&) { ++notices; });
    const StoreRef widget{1, 0};
    std::vector<std::future<int>> wrong;
    for (std::int32_t t = 0; t < 8; ++t)
        wrong.push_back(std::async(std::launch::async, [&, t] {
            int errors = 0;
            for (std::int32_t i = 0; i < 300; ++i) {
                if (t == 0 && i % 10 == 0) client.channel().push(makeStoreClosed(2, 9));
                if (callAndWait<std::int32_t>(client, makeCall(widget, 0, t * 1000, i)) != t * 1000 + i) ++errors;
            }
            return errors;
        }));
    for (auto& errors : wrong) EXPECT_EQ(errors.get(), 0);
    EXPECT_TRUE(waitUntil([&] { return notices == 30; }, 5000ms));
    EXPECT_EQ(client.dispatcher().pendingReplies(), 0u);
}

// Each thread adds an element and removes it again, over and over: every answer finds the
// content update its call made handled already, whichever threads read the two from the socket
// (two waiting callers, or the dispatcher thread and one) and whichever queues them.
TEST(Node, EveryAnswerFollowsTheContentUpdateItsCallMadeWhoeverReadsThem)
{
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    ClientNode client(server.receiverEndpoint(), server.senderEndpoint(), 2);
    ASSERT_TRUE(requestContent(client, 1));
    std::mutex mutex;
    std::set<std::string> present;
    client.dispatcher().setOnResponseMessageCommandCallback(StoreCommand::contentUpdate, [&](std::stringstream& s) {
        std::lock_guard lock(mutex);
        for (const auto& element : readContentUpdate(s)) {
            if (element.status == ElementStatus::Added) present.insert(element.name);
            else if (element.status == ElementStatus::Removed) present.erase(element.name);
        }
    });
    const auto isPresent = [&](const std::string& name) {
        std::lock_guard lock(mutex);
        return present.count(name) != 0;
    };
    const StoreRef registry{1, 1};
    constexpr int threads = 8, rounds = 150;
    std::vector<std::future<std::vector<std::string>>> seen;
    for (int t = 0; t < threads; ++t)
        seen.push_back(std::async(std::launch::async, [&, t] {
            std::vector<std::string> wrong;
            const std::string name = "element" + std::to_string(t);
            for (int i = 0; i < rounds && wrong.size() < 5; ++i) {
                callAndWait<StoreRef>(client, makeCall(registry, 0, name));
                if (!isPresent(name)) wrong.push_back(name + " added, round " + std::to_string(i));
                EXPECT_TRUE(callAndWait<bool>(client, makeCall(registry, 1, name)));
                if (isPresent(name)) wrong.push_back(name + " removed, round " + std::to_string(i));
            }
            return wrong;
        }));
    std::vector<std::string> wrong;
    for (auto& one : seen) {
        const auto some = one.get();
        wrong.insert(wrong.end(), some.begin(), some.end());
    }
    EXPECT_EQ(wrong, std::vector<std::string>{}) << "answers handled before the content update they follow";
    EXPECT_EQ(client.dispatcher().pendingReplies(), 0u);
}

TEST(Node, AccessAfterCloseIsAnError)
{
    ServerNode server(anyPort, anyPort, 1);
    server.close();
    server.close();
    EXPECT_TRUE(server.isClosed());
    EXPECT_THROW(server.store(), std::logic_error);
    EXPECT_THROW(server.channel(), std::logic_error);
}

TEST(Node, IdleNodeCostsWellUnderOnePercentOfACore)
{
    // The node's own threads: neither this one nor a sanitizer's.
    const testsupport::StartedThreadsCpu nodeThreads;
    ServerNode server(anyPort, anyPort, 1);
    fixtures::populate(server.store());
    std::this_thread::sleep_for(100ms);
    const auto cpuBefore = nodeThreads.sample();
    ASSERT_FALSE(cpuBefore.empty()) << "the node runs threads of its own";
    const auto wallBefore = nodetest::Clock::now();
    std::this_thread::sleep_for(1s);
    const double cpu = std::chrono::duration<double>(
                           testsupport::StartedThreadsCpu::used(cpuBefore, nodeThreads.sample())).count();
    const double wall = std::chrono::duration<double>(nodetest::Clock::now() - wallBefore).count();
    const double share = cpu / wall;
    std::cout << "idle server node: " << share * 100.0 << " % of a core" << std::endl;
    RecordProperty("idle_cpu_percent", std::to_string(share * 100.0));
    EXPECT_LT(share, 0.01);
}
