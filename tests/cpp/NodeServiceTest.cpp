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
#include "NodeTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/ElementWorkers.hpp"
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
//         2 weigh(bytes) -> u64, logs and answers the size
//         3 stall(i32) -> i32, waits until opened like pass, but is not declared waiting:
//           it holds the dispatcher thread that runs it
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
    std::uint64_t weigh(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        log_.push_back(static_cast<std::int32_t>(bytes.size()));
        return bytes.size();
    }
    std::int32_t stall(std::int32_t tag) { return pass(tag); }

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

KESTRUM_METHODS(nodetest::Gate, "nodetest::Gate", (), KESTRUM_WAITING_FUNCTION(pass), KESTRUM_FUNCTION(note),
                KESTRUM_FUNCTION(weigh), KESTRUM_FUNCTION(stall));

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
    // A test that failed with the gate shut: what holds there ends, so the server can close.
    ~GatedServer()
    {
        if (gate) gate->open();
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

    // A holder of the gate in the store, "holder": the gate reached through hops.
    StoreRef insertHolder()
    {
        auto holder = std::make_shared<nodetest::GateHolder>();
        holder->gatePtr = gate;
        return server.store().insertShared("holder", holder);
    }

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

namespace {
// Gates of their own beside a GatedServer's, each served under a name of its own.
struct MoreGates {
    GatedServer& s;
    std::vector<std::shared_ptr<nodetest::Gate>> gates;
    std::vector<StoreRef> refs;

    MoreGates(GatedServer& server, std::size_t count) : s(server)
    {
        for (std::size_t i = 0; i < count; ++i) {
            gates.push_back(std::make_shared<nodetest::Gate>());
            refs.push_back(s.server.store().insertShared("gate " + std::to_string(i), gates.back()));
        }
    }
    ~MoreGates() { openAll(); }
    RPCFuture<std::int32_t> pass(std::size_t i, std::int32_t tag, std::chrono::milliseconds timeout = 20s)
    {
        return s.send<std::int32_t>(makeCall(refs[i], 0, tag), timeout);
    }
    void openAll()
    {
        for (auto& gate : gates) gate->open();
    }
};

template <class T>
std::string errorOf(RPCFuture<T>& answer)
{
    return testsupport::errorText<RemoteError>([&] { answer.get(); }, "answered");
}
} // namespace

// Each element whose calls wait has a thread of its own: with more elements held than a
// node once had threads, another element's waiting call is still answered at once, and the
// threads are used again once the elements are idle.
TEST(NodeService, EveryElementWaitsOnlyOnItsOwnWork)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    constexpr std::size_t held = 40;
    MoreGates gates(s, held + 1);
    gates.gates[held]->open(); // the healthy one
    std::vector<RPCFuture<std::int32_t>> waiting;
    for (std::size_t i = 0; i < held; ++i) waiting.push_back(gates.pass(i, static_cast<std::int32_t>(i)));
    const auto deadline = nodetest::Clock::now() + 20s;
    for (std::size_t i = 0; i < held; ++i)
        ASSERT_TRUE(gates.gates[i]->awaitWaiting(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - nodetest::Clock::now())))
            << "the waiting call of gate " << i << " never started";
    auto healthy = gates.pass(held, 99, 5s);
    EXPECT_EQ(errorOf(healthy), "answered") << "a waiting call waited behind other elements";
    gates.openAll();
    for (std::size_t i = 0; i < held; ++i) EXPECT_EQ(waiting[i].get(), static_cast<std::int32_t>(i));
    EXPECT_TRUE(waitUntil([&] { return s.server.dispatcher().busyElements() == 0; }, 5000ms));
    const std::size_t threads = s.server.dispatcher().workerThreads();
    EXPECT_LE(threads, held + 1);

    // As many again: the idle threads take them.
    waiting.clear();
    for (std::size_t i = 0; i < held; ++i) waiting.push_back(gates.pass(i, static_cast<std::int32_t>(i)));
    for (std::size_t i = 0; i < held; ++i) EXPECT_EQ(waiting[i].get(), static_cast<std::int32_t>(i));
    EXPECT_EQ(s.server.dispatcher().workerThreads(), threads);
}

// A thread that is idle is handed one element, not every element that starts before it wakes:
// two waiting calls that the dispatcher starts one right after the other (it was held up by a
// slow quick row meanwhile) each get a thread, and the second is answered while the first holds.
// Each round leaves one thread idle for the next.
TEST(NodeService, AnIdleThreadIsHandedOneElement)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    constexpr std::size_t rounds = 5;
    MoreGates gates(s, 1 + 2 * rounds); // 0 is open; per round one gate stalls the dispatcher, one holds
    gates.gates[0]->open();
    EXPECT_EQ(gates.pass(0, 0).get(), 0); // a thread, idle again
    ASSERT_TRUE(waitUntil([&] { return s.server.dispatcher().busyElements() == 0; }, 5000ms));
    std::vector<RPCFuture<std::int32_t>> held;
    for (std::size_t round = 0; round < rounds; ++round) {
        const std::size_t stall = 1 + 2 * round, hold = stall + 1;
        auto stalled = s.send<std::int32_t>(makeCall(gates.refs[stall], 3, std::int32_t{7}));
        ASSERT_TRUE(gates.gates[stall]->awaitWaiting(1, 10s));
        held.push_back(gates.pass(hold, 1));
        auto healthy = gates.pass(0, 2, 5s);
        gates.gates[stall]->open(); // both are taken in now, in one turn
        EXPECT_EQ(stalled.get(), 7);
        ASSERT_TRUE(gates.gates[hold]->awaitWaiting(1, 10s));
        EXPECT_EQ(errorOf(healthy), "answered")
            << "round " << round << ": the waiting call was handed to the thread of another element";
    }
    gates.openAll();
    for (auto& answer : held) EXPECT_EQ(answer.get(), 1);
}

// Past each bound of what waits, a call is refused at once with a text that names the bound,
// and never runs; what was taken runs in order once its element goes on. A quick call to an
// element that has no work is still run on the dispatcher.
TEST(NodeService, CallsPastTheBoundsOfWhatWaitsAreRefusedAtOnce)
{
    NodeSettings settings;
    settings.dispatcher.workers = WorkerLimits{3, 2, 1000};
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    MoreGates gates(s, 4);
    std::vector<RPCFuture<std::int32_t>> held;
    for (std::size_t i = 0; i < 3; ++i) held.push_back(gates.pass(i, 1));
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(gates.gates[i]->awaitWaiting(1, 10s));
    const auto before = nodetest::Clock::now();

    // A fourth busy element.
    auto fourth = gates.pass(3, 1);
    EXPECT_EQ(errorOf(fourth),
              "Call refused: 3 elements of node 1 have calls running that may wait, the most it runs at once");
    EXPECT_EQ(s.send<std::int32_t>(makeCall(gates.refs[3], 1, std::int32_t{5})).get(), 5);

    // A third call queued behind gate 0's work.
    std::vector<RPCFuture<std::int32_t>> queued;
    for (std::int32_t tag : {2, 3, 4}) queued.push_back(s.send<std::int32_t>(makeCall(gates.refs[0], 1, tag)));
    EXPECT_EQ(errorOf(queued[2]), "Call refused: \"gate 0\" (object " + std::to_string(gates.refs[0].objId) +
                                      " of node 1) has 2 calls waiting their turn already, the most one element queues");

    // Bytes queued behind gate 1's work (a call's payload: the bytes, their count and the
    // caller's trailer of 52 bytes), and behind gate 2's: one call of any size fits alone.
    const auto weigh = [&](std::size_t gate, std::size_t bytes) {
        return s.send<std::uint64_t>(makeCall(gates.refs[gate], 2, std::vector<std::uint8_t>(bytes, 1)));
    };
    auto first = weigh(1, 500);
    auto over = weigh(1, 381); // one byte past the bound
    auto fits = weigh(1, 380); // at it
    auto alone = weigh(2, 5000);
    EXPECT_EQ(errorOf(over), "Call refused: with it the calls waiting their turn on \"gate 1\" (object " +
                                 std::to_string(gates.refs[1].objId) +
                                 " of node 1) would hold more than 1000 bytes, the most one element queues");
    EXPECT_LT(nodetest::Clock::now() - before, 5s);

    gates.openAll();
    for (auto& answer : held) EXPECT_EQ(answer.get(), 1);
    EXPECT_EQ(queued[0].get(), 2);
    EXPECT_EQ(queued[1].get(), 3);
    EXPECT_EQ(first.get(), 500u);
    EXPECT_EQ(fits.get(), 380u);
    EXPECT_EQ(alone.get(), 5000u);
    EXPECT_EQ(gates.gates[0]->log(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(gates.gates[1]->log(), (std::vector<std::int32_t>{1, 500, 380}));
    // Below the bounds again: the fourth element's waiting call runs.
    EXPECT_EQ(gates.pass(3, 6).get(), 6);
}

// A client that leaves while its calls wait their turn behind another call: what it left
// queued is not run, and a call that comes from a node that is not connected is not queued
// to run for nobody. The call in hand runs to its end.
// A job that stops and destroys its own workers (a served call that ends its node) returns
// into a thread whose workers are gone: the thread ends without touching them (the address
// sanitizer sees any use of the freed workers before the thread's end is signalled).
TEST(NodeService, AJobThatDestroysItsOwnWorkersEndsItsThreadWithoutTouchingThem)
{
    std::promise<void> threadEnded;
    struct AtThreadEnd {
        std::promise<void>* ended = nullptr;
        ~AtThreadEnd()
        {
            if (ended) ended->set_value();
        }
    };
    std::unique_ptr<kestrum::ElementWorkers> workers;
    workers = std::make_unique<kestrum::ElementWorkers>([&](kestrum::ElementWorkers::Job&) {
        thread_local AtThreadEnd atEnd;
        atEnd.ended = &threadEnded;
        workers.reset();
    });
    kestrum::ElementWorkers::Job job;
    job.header.objId = 7;
    ASSERT_EQ(workers->start(job), kestrum::ElementWorkers::Handed::taken);
    threadEnded.get_future().wait();
}

TEST(NodeService, CallsOfACallerThatLeftAreNotRunWhenTheirTurnComes)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    auto leaving = std::make_unique<ClientNode>(s.server.receiverEndpoint(), s.server.senderEndpoint(), 3);
    ASSERT_TRUE(requestContent(*leaving, 1));
    std::vector<RPCFuture<std::int32_t>> calls;
    calls.emplace_back(60s);
    auto first = makeCall(s.gateRef, 0, std::int32_t{1});
    calls.back().attachTo(first);
    leaving->channel().push(std::move(first));
    ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    for (std::int32_t tag : {2, 3}) {
        auto call = makeCall(s.gateRef, 1, tag);
        calls.emplace_back(60s);
        calls.back().attachTo(call);
        leaving->channel().push(std::move(call));
    }
    // Answered once the server has taken in the calls before it, which are then queued.
    EXPECT_EQ(callAndWait<std::int32_t>(*leaving, makeCall(widgetRef, 0, 1, 2), 5000ms), 3);
    calls.clear();
    leaving.reset();
    ASSERT_TRUE(waitUntil([&] { return s.server.store().getObserverNodes().count(3) == 0; }, 10000ms));

    // A call under the id of a node that is not connected, then a content request of one that is:
    // once that is answered, the call before it was handled.
    zmq::context_t context;
    zmq::socket_t push(context, zmq::socket_type::push), sub(context, zmq::socket_type::sub);
    for (auto* socket : {&push, &sub}) socket->set(zmq::sockopt::linger, 0);
    push.connect(s.server.receiverEndpoint());
    sub.connect(s.server.senderEndpoint());
    sub.set(zmq::sockopt::subscribe, "999");
    sub.set(zmq::sockopt::rcvtimeo, 100);
    const auto sendRaw = [&](messages::Call call, std::uint64_t caller, const char* uuidText) {
        appendArgsToBuffer(call.buffer, caller, std::string(uuidText));
        push.send(messageHeader(1), zmq::send_flags::sndmore);
        push.send(messageBody(std::move(call)), zmq::send_flags::none);
    };
    sendRaw(makeCall(s.gateRef, 1, std::int32_t{4}), 77, "gone-4");
    zmq::message_t frame;
    ASSERT_TRUE(waitUntil(
        [&] {
            sendRaw(makeReportCall(1), 999, "r");
            return sub.recv(frame).has_value();
        },
        10000ms));

    s.gate->open();
    EXPECT_EQ(s.note(5).get(), 5);
    EXPECT_EQ(s.gate->log(), (std::vector<std::int32_t>{1, 5}));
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
