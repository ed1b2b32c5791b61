// The dispatcher: call numbering, routing, reply matching, notices, errors and expiry.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <mutex>
#include <thread>

#include "ErrorText.hpp"
#include "NodeTestSupport.hpp"
#include "TestBytes.hpp"
#include "TestFixtures.hpp"
#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/node/Dispatcher.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::RecordingForwarder;
using nodetest::waitUntil;

namespace {
struct Node2 : ::testing::Test {
    MessageChannel channel;
    Store store{channel, 2};
    RecordingForwarder forwarder;
    std::unique_ptr<Dispatcher> dispatcher;

    void SetUp() override { dispatcher = std::make_unique<Dispatcher>(2, channel, forwarder, &store, settings()); }
    virtual DispatcherSettings settings() { return {}; }

    // The input tells the dispatcher of its connection on the dispatcher's own thread.
    void asTheInput(std::function<void()> tell)
    {
        std::promise<void> told;
        dispatcher->runAfter(std::chrono::steady_clock::now(), [&] {
            tell();
            told.set_value();
        });
        ASSERT_EQ(told.get_future().wait_for(10s), std::future_status::ready);
    }
    void lose(const std::string& why)
    {
        asTheInput([&] { dispatcher->connectionLost(why); });
    }
    void restore()
    {
        asTheInput([&] { dispatcher->connectionRestored(); });
    }

    // The uuid of this node's call number n.
    std::string uuidOf(std::uint64_t n) const { return uuid{dispatcher->instance(), n}.str(); }

    messages::Call remoteCall(std::uint64_t store, bool withCallback)
    {
        messages::Call call;
        call.header = messages::Header{0, store, 0, StoreCommand::call, 3};
        call.buffer = serializeToBuffer(std::uint32_t{5});
        if (withCallback) call.replyCallback = [](std::stringstream&) {};
        return call;
    }

    // Sends the call to this node and returns the text of the error it is answered with.
    template <class R>
    std::string errorOf(messages::Call call)
    {
        RPCFuture<R> answer(2s);
        answer.attachTo(call);
        channel.push(std::move(call));
        return testsupport::errorText<RemoteError>([&] { answer.get(); });
    }
};
} // namespace

TEST_F(Node2, CallsAreNumberedAndGrowBy52Bytes)
{
    channel.push(remoteCall(1, true));
    channel.push(remoteCall(1, false));
    channel.push(remoteCall(1, true));
    ASSERT_TRUE(forwarder.waitFor(3));
    auto sent = forwarder.take();
    const auto& first = std::get<messages::Call>(sent[0].second);
    const auto& second = std::get<messages::Call>(sent[1].second);
    const auto& third = std::get<messages::Call>(sent[2].second);
    EXPECT_EQ(first.buffer.size(), 4u + 52u);
    EXPECT_EQ(second.buffer.size(), 4u);
    ASSERT_EQ(third.buffer.size(), 4u + 52u);
    // The call without a callback used up number 1.
    EXPECT_EQ(std::string(third.buffer.end() - 36, third.buffer.end()), uuidOf(2));
    EXPECT_EQ(std::string(first.buffer.end() - 36, first.buffer.end()), uuidOf(0));
    EXPECT_EQ(first.header.routeId, 1u);
    EXPECT_EQ(dispatcher->pendingReplies(), 2u);
}

TEST_F(Node2, CallToTheOwnNodeRunsItsCallbackLater)
{
    const auto widget = store.insert("widget", std::make_unique<fixtures::Widget>());
    auto call = makeCall(widget, 0, std::int32_t{20}, std::int32_t{22});
    RPCFuture<std::int32_t> answer(2s);
    answer.attachTo(call);
    channel.push(std::move(call));
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(forwarder.size(), 0u);
    EXPECT_EQ(dispatcher->pendingReplies(), 0u);
}

TEST_F(Node2, FailedCallIsAnsweredWithAnError)
{
    const auto widget = store.insert("widget", std::make_unique<fixtures::Widget>());
    EXPECT_EQ(errorOf<std::uint32_t>(makeCall(widget, 3, std::uint32_t{9})), "widget failure 9");
}

TEST_F(Node2, CallToAnUnknownObjectIsAnsweredWithAnError)
{
    EXPECT_EQ(errorOf<void>(makeCall(StoreRef{2, 17}, 0)), "Store 2 has no element with object id 17");
}

TEST_F(Node2, ReportAnswersTheContentAndAddsTheObserver)
{
    store.insert("widget", std::make_unique<fixtures::Widget>());
    // A report from node 9 arrives from the network: caller id and uuid already appended.
    messages::Call report = makeReportCall(2);
    report.buffer = callerTrailer(9, "u-1");
    channel.push(std::move(report));
    ASSERT_TRUE(forwarder.waitFor(1));
    auto sent = forwarder.take();
    EXPECT_EQ(sent[0].first, 9u);
    auto& r = std::get<messages::Response>(sent[0].second);
    auto [text, stream] = splitUUIDAndResponse(r.buffer);
    EXPECT_EQ(text, "u-1");
    const auto content = deserializeElement<std::vector<ElementDescription>>(stream);
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].name, "widget");
    EXPECT_EQ(store.getObserverNodes(), (std::unordered_set<std::uint64_t>{9}));

    // Later changes reach the observer.
    store.insert("second", std::make_unique<fixtures::Widget>());
    ASSERT_TRUE(forwarder.waitFor(1));
    sent = forwarder.take();
    EXPECT_EQ(std::get<messages::Response>(sent[0].second).command, StoreCommand::contentUpdate);
}

TEST_F(Node2, SetOrConnectWithReportIsDroppedHereAndForwardedElsewhere)
{
    messages::Set local;
    local.header = messages::Header{0, 2, 0, StoreCommand::report, 0};
    channel.push(local);
    messages::Connect remote;
    remote.header = messages::Header{0, 5, 0, StoreCommand::report, 0};
    channel.push(remote);
    // Taken in order: once a later message is forwarded, the local one has been handled.
    messages::Connect later = remote;
    later.header.storeId = 6;
    channel.push(later);
    ASSERT_TRUE(forwarder.waitFor(2));
    auto sent = forwarder.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 5u);
    EXPECT_EQ(std::get<messages::Connect>(sent[0].second).header.routeId, 5u);
    EXPECT_EQ(sent[1].first, 6u);
}

TEST_F(Node2, ResponseForAnotherNodeIsForwardedUnread)
{
    channel.push(messages::Response{7, StoreCommand::response, Buffer{1, 2, 3}});
    ASSERT_TRUE(forwarder.waitFor(1));
    auto sent = forwarder.take();
    EXPECT_EQ(sent[0].first, 7u);
    EXPECT_EQ(std::get<messages::Response>(sent[0].second).buffer, (Buffer{1, 2, 3}));
}

TEST_F(Node2, NoticeCallbacksReplaceEachOther)
{
    std::atomic<int> first{0}, second{0}, closed{0};
    std::atomic<std::uint64_t> closedId{0};
    dispatcher->setOnResponseMessageCommandCallback(StoreCommand::contentUpdate, [&](std::stringstream&) { ++first; });
    dispatcher->setOnResponseMessageCommandCallback(StoreCommand::contentUpdate, [&](std::stringstream& s) {
        if (readContentUpdate(s).at(0).name == "x") ++second;
    });
    dispatcher->setOnResponseMessageCommandCallback(StoreCommand::storeClosed, [&](std::stringstream& s) {
        closedId = readStoreClosed(s);
        ++closed;
    });
    channel.push(makeContentUpdate(2, ElementDescription{{1, 0}, "t", "x", ElementStatus::Added}));
    channel.push(makeStoreClosed(2, 1));
    channel.push(makeStoreClosed(2, 1));
    ASSERT_TRUE(waitUntil([&] { return closed == 2; }, 2000ms));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(closedId, 1u);
    EXPECT_THROW(dispatcher->setOnResponseMessageCommandCallback(static_cast<StoreCommand>(13), {}),
                 std::invalid_argument);
}

TEST_F(Node2, AReplyRunsOnceAndALateDuplicateIsDropped)
{
    std::atomic<int> runs{0};
    auto call = remoteCall(1, false);
    call.replyCallback = [&](std::stringstream&) { ++runs; };
    channel.push(std::move(call));
    ASSERT_TRUE(forwarder.waitFor(1));
    const std::string id = uuidOf(0);
    channel.push(makeResponse(2, serializeToBuffer(id)));
    channel.push(makeResponse(2, serializeToBuffer(id)));
    // Taken in order: once a later message is forwarded, both answers have been handled.
    messages::Connect later;
    later.header = messages::Header{0, 5, 0, StoreCommand::report, 0};
    channel.push(later);
    ASSERT_TRUE(forwarder.waitFor(2));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dispatcher->pendingReplies(), 0u);
}

TEST_F(Node2, BadMessagesDoNotStopTheDispatcher)
{
    // A report without caller id and uuid, an answer too short to hold a uuid, a throwing callback.
    channel.push(makeReportCall(2));
    channel.push(messages::Response{2, StoreCommand::response, Buffer{1, 2}});
    channel.push(messages::Response{2, static_cast<StoreCommand>(400), serializeToBuffer(std::string())});
    dispatcher->setOnResponseMessageCommandCallback(StoreCommand::contentUpdate,
                                                    [](std::stringstream&) { throw std::runtime_error("bad callback"); });
    channel.push(makeContentUpdate(2, ElementDescription{}));
    // Then a good message.
    channel.push(messages::Response{7, StoreCommand::response, Buffer{}});
    ASSERT_TRUE(forwarder.waitFor(1));
}

TEST_F(Node2, DestroyingWithPendingCallsDoesNotRunThem)
{
    std::atomic<int> runs{0};
    auto call = remoteCall(1, false);
    call.replyCallback = [&](std::stringstream&) { ++runs; };
    call.errorCallback = [&](CallFailure, const std::string&) { ++runs; };
    channel.push(std::move(call));
    ASSERT_TRUE(forwarder.waitFor(1));
    dispatcher.reset();
    EXPECT_EQ(runs, 0);
}

namespace {
// The text a future ends with, or "pending" when it has not ended yet.
template <class T>
std::string outcome(RPCFuture<T>& answer)
{
    if (!answer.ready()) return "pending";
    try {
        answer.get();
    } catch (const RemoteError& e) {
        return e.what();
    }
    return "answered";
}
} // namespace

TEST_F(Node2, CallsWaitingOnOneStoreAreEndedTogether)
{
    std::vector<RPCFuture<std::uint32_t>> answers;
    for (std::uint64_t target : {1, 3, 1}) {
        auto call = remoteCall(target, false);
        answers.emplace_back(2s);
        answers.back().attachTo(call);
        channel.push(std::move(call));
    }
    ASSERT_TRUE(forwarder.waitFor(3));
    EXPECT_EQ(dispatcher->failPendingCalls(1, "store 1 closed"), 2u);
    EXPECT_EQ(outcome(answers[0]), "store 1 closed");
    EXPECT_EQ(outcome(answers[2]), "store 1 closed");
    EXPECT_EQ(outcome(answers[1]), "pending");
    EXPECT_EQ(dispatcher->pendingReplies(), 1u);
    EXPECT_EQ(dispatcher->failPendingCalls(1, "again"), 0u);

    // The answer that comes after all finds nothing; the other store's call is still answered.
    channel.push(makeResponse(2, serializeToBuffer(uuidOf(0), std::uint32_t{5})));
    channel.push(makeResponse(2, serializeToBuffer(uuidOf(1), std::uint32_t{6})));
    EXPECT_EQ(answers[1].get(), 6u);
    EXPECT_EQ(dispatcher->pendingReplies(), 0u);
}

TEST_F(Node2, ALostConnectionEndsWaitingCallsAndRefusesNewOnesUntilItIsBack)
{
    const auto widget = store.insert("widget", std::make_unique<fixtures::Widget>());
    std::atomic<int> lost{0};
    dispatcher->setOnConnectionLost([&] { ++lost; });
    auto waiting = remoteCall(1, false);
    RPCFuture<std::uint32_t> waitingAnswer(5s);
    waitingAnswer.attachTo(waiting);
    // A caller woken by the failure must find the loss already reported (mirrors closed).
    int lostWhenFailed = -1;
    waiting.errorCallback = [&, inner = std::move(waiting.errorCallback)](auto&&... error) {
        lostWhenFailed = lost;
        inner(std::forward<decltype(error)>(error)...);
    };
    channel.push(std::move(waiting));
    ASSERT_TRUE(forwarder.waitFor(1));
    forwarder.take();

    lose("the server went");
    EXPECT_EQ(outcome(waitingAnswer), connectionLostText);
    EXPECT_EQ(lostWhenFailed, 1);
    EXPECT_TRUE(dispatcher->isConnectionLost());
    lose("the server went again");
    EXPECT_EQ(lost, 1);

    // New calls for other nodes fail at once and nothing goes out; this node's own store still answers.
    auto refused = remoteCall(1, false);
    RPCFuture<std::uint32_t> refusedAnswer(5s);
    refusedAnswer.attachTo(refused);
    channel.push(std::move(refused));
    channel.push(makeSet(StoreRef{1, 0}, 0, std::string("x")));
    EXPECT_EQ(errorOf<std::uint32_t>(makeCall(widget, 3, std::uint32_t{1})), "widget failure 1");
    EXPECT_EQ(outcome(refusedAnswer), connectionLostText);
    EXPECT_EQ(forwarder.size(), 0u);

    restore();
    EXPECT_FALSE(dispatcher->isConnectionLost());
    channel.push(remoteCall(1, true));
    ASSERT_TRUE(forwarder.waitFor(1));
    EXPECT_EQ(dispatcher->pendingReplies(), 1u);
}

TEST_F(Node2, ObservingAStoreIsRecordedAndEndedByAnUnobserveMessage)
{
    // This node asks store 1 for its content, then stops observing it.
    auto report = makeReportCall(1);
    report.replyCallback = [](std::stringstream&) {};
    channel.push(std::move(report));
    ASSERT_TRUE(forwarder.waitFor(1));
    EXPECT_EQ(dispatcher->observedStores(), (std::vector<std::uint64_t>{1}));
    forwarder.take();
    dispatcher->stopObserving(1);
    ASSERT_TRUE(forwarder.waitFor(1));
    auto sent = forwarder.take();
    EXPECT_EQ(sent[0].first, 1u);
    const auto& set = std::get<messages::Set>(sent[0].second);
    EXPECT_EQ(set.header, (messages::Header{1, 1, messages::noId, StoreCommand::unobserve, 0}));
    EXPECT_EQ(set.buffer, serializeToBuffer(std::uint64_t{2}));
    EXPECT_TRUE(dispatcher->observedStores().empty());

    // Node 9 observes this store, and says it stops: its notices stop with it.
    store.addObserverNode(9);
    store.addObserverNode(7);
    channel.push(makeUnobserve(2, 9));
    channel.push(makeUnobserve(2, 4)); // not an observer: nothing changes
    ASSERT_TRUE(waitUntil([&] { return store.getObserverNodes().size() == 1; }, 2000ms));
    store.insert("widget", std::make_unique<fixtures::Widget>());
    ASSERT_TRUE(forwarder.waitFor(1));
    sent = forwarder.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 7u);
}

namespace {
struct ShortReplyTimeout : Node2 {
    DispatcherSettings settings() override
    {
        DispatcherSettings s;
        s.defaultReplyTimeout = 30ms;
        return s;
    }
};
} // namespace

TEST_F(ShortReplyTimeout, UnansweredCallbacksAreForgotten)
{
    // Without its own deadline: the default reply timeout applies.
    auto call = remoteCall(1, true);
    std::promise<std::string> failure;
    call.errorCallback = [&](CallFailure, const std::string& text) { failure.set_value(text); };
    channel.push(std::move(call));
    auto text = failure.get_future();
    ASSERT_EQ(text.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(text.get(), "RPC timeout!");
    EXPECT_EQ(dispatcher->pendingReplies(), 0u);

    // With its own deadline, through the future helpers.
    auto second = remoteCall(1, false);
    RPCFuture<std::uint32_t> answer(20ms);
    answer.attachTo(second);
    channel.push(std::move(second));
    EXPECT_THROW(answer.get(), RemoteError);
    EXPECT_TRUE(waitUntil([&] { return dispatcher->pendingReplies() == 0; }, 1000ms));

    // A late answer finds nothing and is dropped.
    channel.push(makeResponse(2, serializeToBuffer(uuidOf(1), std::uint32_t{1})));
    channel.push(messages::Response{7, StoreCommand::response, Buffer{}});
    EXPECT_TRUE(forwarder.waitFor(3));
}

// Who observes the store as processes under one node id come and go. When the last subscriber
// of an id goes, the id observes no more, unless a subscriber of it is there again by the time
// that is taken in (a new process, or the same one connected again, which may have asked for
// the content already). An unobserve under an id that processes share is not applied: it may
// come from one that leaves while another still mirrors the store.
TEST_F(Node2, ObservingAsProcessesUnderOneIdComeAndGo)
{
    // Handled in order: once the answer to this is forwarded, what was pushed before is handled.
    const auto handled = [&] {
        forwarder.take();
        messages::Call probe = makeCall(StoreRef{2, 99}, 0);
        probe.buffer = callerTrailer(9, "probe");
        channel.push(std::move(probe));
        return forwarder.waitFor(1);
    };
    forwarder.reachOnly({9});
    store.addObserverNode(9);
    store.addObserverNode(11);
    dispatcher->subscriberLeft(9);
    dispatcher->subscriberLeft(11);
    EXPECT_EQ(store.getObserverNodes(), (std::unordered_set<std::uint64_t>{9}));

    forwarder.share({9});
    channel.push(makeUnobserve(2, 9));
    ASSERT_TRUE(handled());
    EXPECT_EQ(store.getObserverNodes(), (std::unordered_set<std::uint64_t>{9}));
    forwarder.share({});
    channel.push(makeUnobserve(2, 9));
    ASSERT_TRUE(handled());
    EXPECT_TRUE(store.getObserverNodes().empty());
}

// A callback run after a time: on the dispatcher thread, not before the time, counted among
// the timers (not the calls awaiting answers) until then.
TEST_F(Node2, RunsACallbackOnceItsTimeHasPassed)
{
    std::promise<std::pair<nodetest::Clock::time_point, std::thread::id>> ran;
    const auto when = nodetest::Clock::now() + 100ms;
    dispatcher->runAfter(when, [&] { ran.set_value({nodetest::Clock::now(), std::this_thread::get_id()}); });
    EXPECT_EQ(dispatcher->pendingTimers(), 1u);
    EXPECT_EQ(dispatcher->pendingReplies(), 0u);
    // Nothing that ends calls ends it.
    EXPECT_EQ(dispatcher->failPendingCalls(2, "closed"), 0u);
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    const auto [at, thread] = future.get();
    EXPECT_GE(at, when);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_TRUE(waitUntil([&] { return dispatcher->pendingTimers() == 0; }, 2000ms));
}

TEST(Dispatcher, RefusesAMismatchedStore)
{
    MessageChannel channel;
    Store store(channel, 3);
    RecordingForwarder forwarder;
    try {
        Dispatcher dispatcher(2, channel, forwarder, &store);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Dispatcher cannot be initialized with store == nullptr or storeId != dispatcherId!");
    }
    EXPECT_THROW(Dispatcher(3, channel, forwarder, nullptr), std::runtime_error);
}

TEST(Dispatcher, DrainingShutdownHandlesWhatIsQueued)
{
    MessageChannel channel;
    Store store(channel, 2);
    RecordingForwarder forwarder;
    Dispatcher dispatcher(2, channel, forwarder, &store);
    for (int i = 0; i < 100; ++i) channel.push(makeStoreClosed(5, 2));
    dispatcher.shutdown(1000ms);
    EXPECT_EQ(forwarder.size(), 100u);
}

// Each way a call ends without its answer tells its kind beside its text.
TEST_F(Node2, ACallThatEndsWithoutItsAnswerTellsHowBesideItsText)
{
    std::vector<std::pair<CallFailure, std::string>> endings;
    std::mutex mutex;
    const auto record = [&](CallFailure kind, const std::string& text) {
        std::lock_guard lock(mutex);
        endings.emplace_back(kind, text);
    };
    const auto ended = [&](std::size_t count) {
        return waitUntil([&] {
            std::lock_guard lock(mutex);
            return endings.size() >= count;
        }, 2000ms);
    };
    auto expiring = remoteCall(1, true);
    expiring.errorCallback = record;
    expiring.replyDeadline = nodetest::Clock::now() + 10ms;
    channel.push(std::move(expiring));
    ASSERT_TRUE(ended(1));

    auto refused = remoteCall(1, true);
    refused.errorCallback = record;
    channel.push(std::move(refused));
    ASSERT_TRUE(forwarder.waitFor(2));
    channel.push(makeErrorResponse(2, uuidOf(1), "refused by the peer"));
    ASSERT_TRUE(ended(2));

    auto closed = remoteCall(1, true);
    closed.errorCallback = record;
    channel.push(std::move(closed));
    ASSERT_TRUE(forwarder.waitFor(3));
    EXPECT_EQ(dispatcher->failPendingCalls(1, "its store closed"), 1u);

    auto lost = remoteCall(1, true);
    lost.errorCallback = record;
    channel.push(std::move(lost));
    ASSERT_TRUE(forwarder.waitFor(4));
    lose("the server went");
    ASSERT_TRUE(ended(4));
    std::lock_guard lock(mutex);
    EXPECT_EQ(endings, (std::vector<std::pair<CallFailure, std::string>>{
                           {CallFailure::timedOut, rpcTimeoutText},
                           {CallFailure::answered, "refused by the peer"},
                           {CallFailure::ended, "its store closed"},
                           {CallFailure::connectionLost, connectionLostText}}));
}

namespace {
// An input that, when it is first read, reports the connection lost and back at once, as a
// dispatcher held up meanwhile learns them.
class LostAndBackAtOnce final : public DispatcherInput {
public:
    void receive(Dispatcher& dispatcher, std::chrono::microseconds wait) override
    {
        if (!reported_.exchange(true)) {
            dispatcher.connectionLost("the server went");
            dispatcher.connectionRestored();
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, 1ms));
    }
    void interrupt() noexcept override {}
    bool reported() const { return reported_.load(); }

private:
    std::atomic<bool> reported_{false};
};
} // namespace

// Messages queued for the server when the connection broke were meant for the server that went:
// learned lost and back at once, the connection counts as back only once they are let go, so none
// of them reaches the server now there, which may be another one started on its endpoints.
TEST(Dispatcher, WhatWasQueuedBeforeALostConnectionNeverReachesTheServerThatIsThereWhenItIsBack)
{
    MessageChannel channel;
    Store store(channel, 2);
    RecordingForwarder forwarder;
    LostAndBackAtOnce input;
    // The input is read first after 15 messages: 5 are queued then.
    for (std::uint32_t i = 0; i < 20; ++i) channel.push(makeSet(StoreRef{1, 0}, 0, i));
    Dispatcher dispatcher(2, channel, forwarder, &store, {}, &input);
    ASSERT_TRUE(waitUntil([&] { return input.reported() && !dispatcher.isConnectionLost(); }, 2000ms));
    channel.push(makeSet(StoreRef{1, 0}, 0, std::uint32_t{99}));
    std::vector<std::pair<std::uint64_t, messages::Message>> sent;
    const auto lastIs99 = [&] {
        for (auto& message : forwarder.take()) sent.push_back(std::move(message));
        if (sent.empty()) return false;
        ByteInputStream in(std::get<messages::Set>(sent.back().second).buffer);
        return deserializeElement<std::uint32_t>(in) == 99;
    };
    ASSERT_TRUE(waitUntil(lastIs99, 2000ms));
    ASSERT_EQ(sent.size(), 16u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ByteInputStream in(std::get<messages::Set>(sent[i].second).buffer);
        EXPECT_EQ(deserializeElement<std::uint32_t>(in), i < 15 ? i : 99u) << i;
    }
}

namespace {
// An input whose news, lost and back at once, waits until it is first looked at: a dispatcher
// held up meanwhile (a slow handler) finds it only when it looks.
class NewsWaitingUntilLooked final : public DispatcherInput {
public:
    void receive(Dispatcher& dispatcher, std::chrono::microseconds wait) override
    {
        checkConnection(dispatcher);
        // As a socket's poll: until the wait ends or the dispatcher is woken (a push, a stop).
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, wait, [&] { return interrupted_; });
        interrupted_ = false;
    }
    void interrupt() noexcept override
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        woken_.notify_all();
    }
    void checkConnection(Dispatcher& dispatcher) override
    {
        if (reported_.exchange(true)) return;
        dispatcher.connectionLost("the server went");
        dispatcher.connectionRestored();
    }
    bool connectionNewsWaiting() override { return !reported_.load(); }
    bool reported() const { return reported_.load(); }

private:
    std::atomic<bool> reported_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
    bool interrupted_ = false;
};

// A forwarder with room at every send.
class RoomyForwarder final : public nodetest::RecordingForwarder {
public:
    bool forwardIfRoom(std::uint64_t destination, messages::Message& message) override
    {
        return forward(destination, std::move(message));
    }
};
} // namespace

// However few messages it handles between looks at its input, a dispatcher looks at what is known
// of the connection before it sends: held up while its server went and another came, nothing it
// had queued reaches the one there now, though there is room towards it.
TEST(Dispatcher, NothingQueuedWhileItWasHeldUpThroughARestartReachesTheServerThereNow)
{
    MessageChannel channel;
    Store store(channel, 2);
    RoomyForwarder forwarder;
    NewsWaitingUntilLooked input;
    for (std::uint32_t i = 0; i < 20; ++i) channel.push(makeSet(StoreRef{1, 0}, 0, i));
    Dispatcher dispatcher(2, channel, forwarder, &store, {}, &input);
    ASSERT_TRUE(waitUntil([&] { return input.reported() && !dispatcher.isConnectionLost(); }, 10000ms));
    channel.push(makeSet(StoreRef{1, 0}, 0, std::uint32_t{99}));
    input.interrupt(); // as a node's input wakes for a push
    ASSERT_TRUE(forwarder.waitFor(1, 10000ms));
    const auto sent = forwarder.take();
    ASSERT_EQ(sent.size(), 1u);
    ByteInputStream in(std::get<messages::Set>(sent[0].second).buffer);
    EXPECT_EQ(deserializeElement<std::uint32_t>(in), 99u);
}

// A sender that found its target before the connection was lost (and let its lock go before it
// sent) sends with that epoch: once the connection has been lost, even when it is back (another
// server may be there now), the write is not sent and the call fails as lost; what was found in an
// epoch after the loss goes out, and so does what carries no epoch.
TEST_F(Node2, WhatWasCheckedBeforeALostConnectionIsNotSentOnceItIsBack)
{
    std::vector<std::pair<CallFailure, std::string>> endings;
    std::mutex mutex;
    const auto record = [&](CallFailure kind, const std::string& text) {
        std::lock_guard lock(mutex);
        endings.emplace_back(kind, text);
    };
    const auto stamped = [](auto message, std::uint64_t epoch) {
        message.epoch = epoch;
        return message;
    };
    const std::uint64_t before = dispatcher->newEpoch();
    EXPECT_GT(dispatcher->newEpoch(), before);
    EXPECT_FALSE(dispatcher->lostSince(before));
    channel.push(stamped(makeSet(StoreRef{1, 0}, 0, std::uint32_t{1}), before));
    ASSERT_TRUE(forwarder.waitFor(1));
    forwarder.take();

    // What the loss's callback closes (the mirrors), a sender finds closed, or finds open with an
    // epoch that the loss came after: the loss takes its epoch before the callback runs.
    bool lostInCallback = false;
    dispatcher->setOnConnectionLost([&] { lostInCallback = dispatcher->lostSince(before); });
    lose("the server went");
    EXPECT_TRUE(lostInCallback);
    restore();
    ASSERT_FALSE(dispatcher->isConnectionLost());
    const std::uint64_t now = dispatcher->newEpoch();
    EXPECT_TRUE(dispatcher->lostSince(before));
    EXPECT_FALSE(dispatcher->lostSince(now));

    auto staleCall = stamped(remoteCall(1, true), before);
    staleCall.errorCallback = record;
    channel.push(std::move(staleCall));
    channel.push(stamped(makeSet(StoreRef{1, 0}, 0, std::uint32_t{2}), before));
    channel.push(stamped(makeSet(StoreRef{1, 0}, 0, std::uint32_t{3}), now));
    channel.push(makeSet(StoreRef{1, 0}, 0, std::uint32_t{4}));
    auto freshCall = stamped(remoteCall(1, true), now);
    freshCall.errorCallback = record;
    channel.push(std::move(freshCall));
    ASSERT_TRUE(forwarder.waitFor(3));
    const auto sent = forwarder.take();
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        ByteInputStream in(std::get<messages::Set>(sent[i].second).buffer);
        EXPECT_EQ(deserializeElement<std::uint32_t>(in), i + 3) << i;
    }
    EXPECT_TRUE(std::holds_alternative<messages::Call>(sent[2].second));
    // The fresh call waits for its answer; the stale one failed as lost.
    EXPECT_EQ(dispatcher->pendingReplies(), 1u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(endings, (std::vector<std::pair<CallFailure, std::string>>{
                           {CallFailure::connectionLost, connectionLostText}}));
}
