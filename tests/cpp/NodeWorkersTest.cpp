// What the calls that may wait hold of a node: a thread per busy element, bounds on what
// queues behind each, calls of a caller that left, and a job that ends its own workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <string>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "GatedServer.hpp"
#include "NodeTestSupport.hpp"
#include "kestrum/workers/ElementWorkers.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::callAndWait;
using nodetest::errorOf;
using nodetest::GatedServer;
using nodetest::MoreGates;
using nodetest::requestContent;
using nodetest::waitUntil;
using nodetest::widgetRef;

namespace {
// Small bounds, a queued job counting 100 bytes beside its payload.
WorkerLimits smallLimits(std::size_t busy, std::size_t jobs, std::size_t bytes)
{
    WorkerLimits limits;
    limits.maxBusyElements = busy;
    limits.maxQueuedJobs = jobs;
    limits.maxQueuedBytes = bytes;
    limits.jobOverheadBytes = 100;
    return limits;
}
} // namespace

// Each element whose calls wait has a thread of its own: with more elements held than a
// node once had threads, another element's waiting call is still answered at once, and the
// threads are used again once the elements are idle.
TEST(NodeWorkers, EveryElementWaitsOnlyOnItsOwnWork)
{
    NodeSettings settings;
    settings.dispatcher.workers.idleThreadEndsAfter = 1h; // the second round finds them all
    GatedServer s(settings);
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
TEST(NodeWorkers, AnIdleThreadIsHandedOneElement)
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
TEST(NodeWorkers, CallsPastTheBoundsOfWhatWaitsAreRefusedAtOnce)
{
    NodeSettings settings;
    settings.dispatcher.workers = smallLimits(3, 2, 1200);
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    MoreGates gates(s, 4);
    // Gate 0's board stops answering: a call that times out, then the call held there times out too.
    gates.gates[0]->goSilent();
    gates.gates[0]->letOne();
    ASSERT_EQ(gates.pass(0, 0).get(), 0);
    std::vector<RPCFuture<std::int32_t>> held;
    ASSERT_TRUE(gates.holdFirst(3, held));
    // Gate 0 counted the first call as waiting already: the held one has heard its time-out once
    // two have waited there.
    ASSERT_TRUE(gates.gates[0]->awaitWaiting(2, 10s));
    const auto before = nodetest::Clock::now();

    // A fourth busy element.
    auto fourth = gates.pass(3, 1);
    EXPECT_EQ(errorOf(fourth),
              "Call refused: 3 elements of node 1 have calls running that may wait, the most it runs at once");
    EXPECT_EQ(s.send<std::int32_t>(makeCall(gates.refs[3], 1, std::int32_t{5})).get(), 5);

    // A third call queued behind gate 0's work, whose board has stopped answering.
    std::vector<RPCFuture<std::int32_t>> queued;
    for (std::int32_t tag : {2, 3, 4}) queued.push_back(s.send<std::int32_t>(makeCall(gates.refs[0], 1, tag)));
    EXPECT_EQ(errorOf(queued[2]), "Call refused: \"gate 0\" (object " + std::to_string(gates.refs[0].objId) +
                                      " of node 1) has 2 calls waiting their turn already, the most one element queues once its board "
                             "has stopped answering");

    // Bytes queued behind gate 1's work (a call's payload: the bytes, their count and the
    // caller's trailer of 52 bytes, and 100 for the job), and behind gate 2's: one call of any
    // size fits alone.
    const auto weigh = [&](std::size_t gate, std::size_t bytes) {
        return s.send<std::uint64_t>(makeCall(gates.refs[gate], 2, std::vector<std::uint8_t>(bytes, 1)));
    };
    auto first = weigh(1, 500);
    auto over = weigh(1, 381); // one byte past the bound
    auto fits = weigh(1, 380); // at it
    auto alone = weigh(2, 5000);
    EXPECT_EQ(errorOf(over), "Call refused: with it the calls waiting their turn on \"gate 1\" (object " +
                                 std::to_string(gates.refs[1].objId) +
                                 " of node 1) would hold more than 1200 bytes, the most one element queues");
    EXPECT_LT(nodetest::Clock::now() - before, 5s);

    gates.openAll();
    for (auto& answer : held) EXPECT_EQ(answer.get(), 1);
    EXPECT_EQ(queued[0].get(), 2);
    EXPECT_EQ(queued[1].get(), 3);
    EXPECT_EQ(first.get(), 500u);
    EXPECT_EQ(fits.get(), 380u);
    EXPECT_EQ(alone.get(), 5000u);
    EXPECT_EQ(gates.gates[0]->log(), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(gates.gates[1]->log(), (std::vector<std::int32_t>{1, 500, 380}));
    // Below the bounds again: the fourth element's waiting call runs.
    EXPECT_EQ(gates.pass(3, 6).get(), 6);
}

// The count bound bites only once the element's board stays silent, as its jobs hear it
// (kestrum/workers/BoardAnswers.hpp), never for how long its call in hand runs: behind a call that
// holds, a queue past the bound is taken, and still after that call hears a time-out, until
// the board's next answer, which keeps the queue whole. A call that ends with its board silent
// refuses nothing when the next call hears the board answer; when the next hears it time out
// again and nothing answer, the calls queued past the bound are refused then. The silence
// outlives the element's work: the next call in hand finds it, and a time-out it hears refuses
// a new call past the bound, until a job ends that heard no time-out (a quick call after a
// failed one leaves the element answering).
TEST(NodeWorkers, TheCountBoundBitesOnlyWhileTheElementsBoardIsSilent)
{
    NodeSettings settings;
    settings.dispatcher.workers.maxQueuedJobs = 2;
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    const std::string full = "Call refused: \"gate\" (object " + std::to_string(s.gateRef.objId) +
                             " of node 1) has 2 calls waiting their turn already, the most one element queues once its board "
                             "has stopped answering";
    // Answered once the server has handled what the client sent before it.
    const auto handled = [&] { return callAndWait<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 5000ms) == 3; };
    std::vector<RPCFuture<std::int32_t>> taken;
    std::vector<std::int32_t> expected;
    const auto queue = [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t tag = first; tag <= last; ++tag) {
            taken.push_back(s.note(tag));
            expected.push_back(tag);
        }
    };
    // Once what ran before has ended (a call still held when the gate shuts would hold again).
    const auto holdAgain = [&](std::int32_t tag, int held) {
        if (!waitUntil([&] { return s.server.dispatcher().busyElements() == 0; }, 5000ms)) return false;
        s.gate->shut();
        taken.push_back(s.send<std::int32_t>(makeCall(s.gateRef, 0, tag)));
        expected.push_back(tag);
        return s.gate->awaitWaiting(held, 10s);
    };

    // A long call of a board that answers: eight calls queue behind it; it hears a time-out (a new
    // call still queues: one time-out refuses nothing), then the board answer again: all stay, and
    // calls queue again.
    ASSERT_TRUE(holdAgain(1, 1));
    queue(2, 9);
    ASSERT_TRUE(handled());
    ASSERT_TRUE(s.gate->tell(false, 10s));
    queue(20, 20);
    ASSERT_TRUE(handled());
    ASSERT_TRUE(s.gate->tell(true, 10s));
    queue(10, 10);
    ASSERT_TRUE(handled());
    s.gate->open();

    // A call that ends with its board silent (a hiccup): the next call hears the board answer,
    // and the six queued behind the first all stay.
    const auto holdNext = [&](std::int32_t tag) {
        taken.push_back(s.send<std::int32_t>(makeCall(s.gateRef, 0, tag)));
        expected.push_back(tag);
    };
    ASSERT_TRUE(holdAgain(50, 2));
    holdNext(51);
    queue(52, 56);
    ASSERT_TRUE(handled());
    ASSERT_TRUE(s.gate->tell(false, 10s));
    s.gate->letOne();
    ASSERT_TRUE(s.gate->awaitWaiting(3, 10s));
    ASSERT_TRUE(s.gate->tell(true, 10s));
    s.gate->open();

    // A call that ends with its board silent, and the next hears it time out again and nothing
    // answer: the board stayed silent, and of the four queued behind that one the first two stay.
    ASSERT_TRUE(holdAgain(60, 4));
    holdNext(61);
    queue(62, 63);
    std::vector<RPCFuture<std::int32_t>> past;
    for (std::int32_t tag = 64; tag <= 65; ++tag) past.push_back(s.note(tag));
    ASSERT_TRUE(handled());
    ASSERT_TRUE(s.gate->tell(false, 10s));
    s.gate->letOne();
    ASSERT_TRUE(s.gate->awaitWaiting(5, 10s));
    ASSERT_TRUE(s.gate->tell(false, 10s));
    s.gate->open();
    for (std::size_t i = 0; i < past.size(); ++i) EXPECT_EQ(errorOf(past[i]), full) << "call " << i + 64;

    // A call that ends having heard a time-out leaves the element silent for the next: a time-out
    // that one hears, and no answer, refuses a new call past the count.
    ASSERT_TRUE(holdAgain(30, 6));
    ASSERT_TRUE(s.gate->tell(false, 10s));
    s.gate->open();
    ASSERT_TRUE(holdAgain(31, 7));
    queue(32, 33);
    ASSERT_TRUE(handled());
    ASSERT_TRUE(s.gate->tell(false, 10s));
    auto refused = s.note(34);
    EXPECT_EQ(errorOf(refused), full);
    // The quick calls behind it end having heard none: the element answers again.
    s.gate->open();
    ASSERT_TRUE(holdAgain(40, 8));
    queue(41, 45);
    ASSERT_TRUE(handled());
    s.gate->open();

    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(errorOf(taken[i]), "answered") << "call " << expected[i];
    EXPECT_EQ(s.gate->log(), expected);
}

// The answer of a call that failed says whether its element's board stays silent: not at the first time-out (a
// hiccup that the next answer may contradict), and so once a call that began after it heard the board time out
// again; the caller's future throws BoardSilent then, a RemoteError with the text as it was.
TEST(NodeWorkers, TheErrorAnswerOfACallSaysWhetherItsElementsBoardStaysSilent)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    s.gate->open();
    s.gate->goSilent();
    const auto kindOf = [&](std::int32_t tag) {
        auto answer = s.send<std::int32_t>(makeCall(s.gateRef, 0, tag));
        try {
            answer.get();
        } catch (const BoardSilent& error) {
            return "silent: " + std::string(error.what());
        } catch (const RemoteError& error) {
            return "error: " + std::string(error.what());
        }
        return std::string("answered");
    };
    // From the first time-out: a caller waiting at the program's end gives up after one time-out, not two.
    EXPECT_EQ(kindOf(-1), "silent: the gate's board did not answer");
    EXPECT_EQ(kindOf(-2), "silent: the gate's board did not answer");
    // A call that returns is answered as ever.
    EXPECT_EQ(kindOf(3), "answered");
}

// An element that drives several boards (the device controller probes them all) stays silent only
// when the board that timed out before its job began times out again, no answer of it heard since:
// a time-out of another board leaves it unanswered by that one, and an answer of another board
// changes nothing of it, but in a later job it ends the silence until that board times out again
// (the device controller opening a healthy kit after a silent one's opens). Each job runs to its end before the next (the element idle between them,
// its silence kept); the last holds while three calls queue behind it, the count being two.
TEST(NodeWorkers, OnlyTheSameBoardTimingOutAgainMakesAnElementStaySilent)
{
    constexpr BoardKey boardA = 1, boardB = 2;
    struct Heard {
        bool answered;
        BoardKey board;
    };
    const Heard a{false, boardA}, b{false, boardB}, unknown{false, anyBoard}, answerA{true, boardA},
        answerB{true, boardB}, answerUnknown{true, anyBoard};
    // Each of `boards` boards (from 3) times out in a job of its own, after A and B.
    const auto afterAAndB = [&](std::size_t boards) {
        std::vector<std::vector<Heard>> jobs{{a}, {b}};
        for (std::size_t n = 3; n <= boards; ++n) jobs.push_back({{false, n}});
        return jobs;
    };
    const auto then = [](std::vector<std::vector<Heard>> jobs, std::vector<Heard> last) {
        jobs.push_back(std::move(last));
        return jobs;
    };
    constexpr std::size_t kept = ElementWorkers::UnansweredBoards::kept;
    struct Case {
        const char* what;
        std::vector<std::vector<Heard>> jobs;
        bool staysSilent;
        // What the last job leaves it, as its jobs last heard.
        bool silent = true;
    };
    const std::vector<Case> cases{
        {"A times out, then B", {{a}, {b}}, false},
        {"A times out, then A", {{a}, {a}}, true},
        {"A times out, answers, times out", {{a}, {answerA}, {a}}, false},
        {"A times out, then B and A in one job", {{a}, {b, a}}, true},
        {"A stays silent, then B times out", {{a}, {a}, {b}}, false},
        {"A times out, then B, then B", {{a}, {b}, {b}}, true},
        {"A times out, then B, then A", {{a}, {b}, {a}}, true},
        {"one board more than are kept time out, then A, heard longest ago", then(afterAAndB(kept + 1), {a}), false},
        {"as many boards as are kept time out, then A", then(afterAAndB(kept), {a}), true},
        {"nine boards time out, then A", then(afterAAndB(9), {a}), true},
        {"A times out, then a layer that cannot tell its board", {{a}, {unknown}}, true},
        {"A times out, then B answers and A times out", {{a}, {answerB, a}}, true},
        {"A times out, B answers in a job of its own, A times out", {{a}, {answerB}, {a}}, true},
        {"A times out, then B times out and answers, then A", {{a}, {b, answerB, a}}, true},
        {"A times out, then A, then B answers", {{a}, {a, answerB}}, true},
        {"A times out, then a layer that cannot tell answers and A times out", {{a}, {answerUnknown, a}}, false},
        {"A times out, B times out and answers, A answers, B times out", {{a}, {b, answerB}, {answerA, b}}, false},
        {"A stays silent, then B answers in a job of its own", {{a}, {a}, {answerB}}, false, false},
        {"A stays silent, then B answers and A times out", {{a}, {a}, {answerB, a}}, true},
    };
    constexpr std::uint64_t element = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, letGo = false;
        WorkerLimits limits;
        limits.maxQueuedJobs = 2;
        // Job n (from 1) hears what c.jobs[n - 1] says; the calls queued behind the last (0) hear nothing.
        ElementWorkers workers([&](ElementWorkers::Job& job) {
            if (job.header.index == 0) return;
            for (const Heard& heard : c.jobs[job.header.index - 1])
                heard.answered ? boardAnswered(heard.board) : boardTimedOut(heard.board);
            if (job.header.index < c.jobs.size()) return;
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return letGo; });
        }, limits);
        const auto hand = [&](std::uint32_t index) {
            ElementWorkers::Job job;
            job.header.objId = element;
            job.header.index = index;
            job.call = true;
            return workers.start(job);
        };
        for (std::uint32_t n = 1; n < c.jobs.size(); ++n) {
            ASSERT_EQ(hand(n), ElementWorkers::Handed::taken);
            ASSERT_TRUE(waitUntil([&] { return workers.busyElements() == 0; }, 10000ms));
        }
        ASSERT_EQ(hand(static_cast<std::uint32_t>(c.jobs.size())), ElementWorkers::Handed::taken);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return holding; }));
        }
        EXPECT_EQ(workers.silent(element), c.silent);
        EXPECT_EQ(hand(0), ElementWorkers::Handed::taken);
        EXPECT_EQ(hand(0), ElementWorkers::Handed::taken);
        EXPECT_EQ(hand(0), c.staysSilent ? ElementWorkers::Handed::queueFull : ElementWorkers::Handed::taken);
        {
            std::lock_guard lock(mutex);
            letGo = true;
            changed.notify_all();
        }
        ASSERT_TRUE(waitUntil([&] { return workers.busyElements() == 0; }, 10000ms));
    }
}

// Once the board has stayed silent through the call after the one that heard it stop, the
// calls queued while it seemed to answer are admitted again, each at its place as admission
// counts it (every job before it, member writes among them): those past the count are refused,
// the latest first; member writes stay queued, a call before more writes than the count stays,
// and what stays runs in order.
TEST(NodeWorkers, WhenAnElementStaysSilentTheCallsQueuedPastTheCountAreRefused)
{
    NodeSettings settings;
    settings.dispatcher.workers.maxQueuedJobs = 3;
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    const StoreRef holderRef = s.insertHolder();
    const std::string full = "Call refused: \"holder\" (object " + std::to_string(holderRef.objId) +
                             " of node 1) has 3 calls waiting their turn already, the most one element queues once "
                             "its board has stopped answering";
    const std::vector<nodetest::Hop> path{nodetest::hop(0)};
    const auto pass = [&](std::int32_t tag) {
        return s.send<std::int32_t>(
            nodetest::makeNestedCall(holderRef, path, StoreCommand::call, 0, serializeToBuffer(tag)));
    };
    const auto record = [&](std::int32_t tag) { return s.send<std::int32_t>(makeCall(holderRef, 2, tag)); };
    const auto write = [&](std::int32_t value) { s.client->channel().push(makeSet(holderRef, 0, value)); };
    auto held = pass(1);
    ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    // Behind it: the next waiting call, then calls and writes mixed, more writes than the count.
    auto next = pass(100);
    auto first = record(2);
    write(1);
    auto second = record(3);
    write(2);
    write(3);
    write(4);
    auto late = record(4);
    auto later = record(5);
    write(5);
    ASSERT_EQ(callAndWait<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 5000ms), 3);
    ASSERT_TRUE(s.gate->tell(false, 10s));
    s.gate->letOne();
    ASSERT_TRUE(s.gate->awaitWaiting(2, 10s));
    ASSERT_TRUE(s.gate->tell(false, 10s));
    s.gate->open();
    // Behind the second: two calls at places 0 and 2 stay; two at place 6 are refused.
    EXPECT_EQ(errorOf(later), full);
    EXPECT_EQ(errorOf(late), full);
    EXPECT_EQ(held.get(), 1);
    EXPECT_EQ(next.get(), 100);
    EXPECT_EQ(first.get(), 2);
    EXPECT_EQ(second.get(), 13);
    EXPECT_EQ(s.gate->log(), (std::vector<std::int32_t>{1, 100, 2, 13}));
    EXPECT_TRUE(waitUntil([&] { return s.server.dispatcher().busyElements() == 0; }, 5000ms));
    EXPECT_EQ(callAndWait<std::int32_t>(*s.client, makeGet(holderRef, 0), 5000ms), 5);
    EXPECT_EQ(s.server.dispatcher().refusedWrites(), 0u);
}

// The same cut over tens of thousands of calls and writes queued in turn: it goes through the
// queue once, so that the quick calls of another client keep their time meanwhile (erased one at
// a time from the middle, each moving the writes kept before it, 30,000 calls held the node for
// 7 s). What stays runs in order: the first 32 calls and every write. Past the first 64 the calls
// carry no caller, so that their refusals are not answered and only the cut is timed.
TEST(NodeWorkers, ACutOfTensOfThousandsOfQueuedCallsHoldsUpNoOtherClient)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    ClientNode other(s.server.receiverEndpoint(), s.server.senderEndpoint(), 5);
    ASSERT_TRUE(requestContent(other, 1));
    const StoreRef holderRef = s.insertHolder();
    const std::vector<nodetest::Hop> path{nodetest::hop(0)};
    const auto pass = [&](std::int32_t tag) {
        return s.send<std::int32_t>(
            nodetest::makeNestedCall(holderRef, path, StoreCommand::call, 0, serializeToBuffer(tag)), 120s);
    };
    auto held = pass(1);
    ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    auto next = pass(100);
    constexpr std::int32_t each = 30000, chunk = 500, answered = 64;
    std::vector<RPCFuture<std::int32_t>> records;
    for (std::int32_t from = 0; from < each; from += chunk) {
        for (std::int32_t tag = from; tag < from + chunk; ++tag) {
            s.client->channel().push(makeSet(holderRef, 0, tag));
            if (tag < answered) records.push_back(s.send<std::int32_t>(makeCall(holderRef, 2, tag), 120s));
            else s.client->channel().push(makeCall(holderRef, 2, tag));
        }
        // Answered once the server has taken in what came before it, which is then queued.
        ASSERT_EQ(callAndWait<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 20000ms), 3);
    }
    ASSERT_TRUE(s.gate->tell(false, 10s));
    s.gate->letOne();
    ASSERT_TRUE(s.gate->awaitWaiting(2, 10s));
    ASSERT_TRUE(s.gate->tell(false, 10s));
    // The second call ends having heard its board time out again: the queue behind it is cut.
    s.gate->open();
    double slowest = 0;
    for (int probe = 0; probe < 300; ++probe) {
        const auto start = nodetest::Clock::now();
        ASSERT_EQ(callAndWait<std::int32_t>(other, makeCall(widgetRef, 0, 1, 2), 60000ms), 3);
        slowest = std::max(slowest, std::chrono::duration<double>(nodetest::Clock::now() - start).count());
    }
    EXPECT_LT(slowest, 1.0) << "a quick call of another client took " << slowest << " s while " << each
                            << " queued calls were cut";
    EXPECT_EQ(held.get(), 1);
    EXPECT_EQ(next.get(), 100);
    const std::string full = "Call refused: \"holder\" (object " + std::to_string(holderRef.objId) +
                             " of node 1) has 64 calls waiting their turn already, the most one element queues once "
                             "its board has stopped answering";
    for (std::int32_t tag = 0; tag < answered; ++tag) {
        if (tag < 32) EXPECT_EQ(records[tag].get(), 11 * tag);
        else EXPECT_EQ(errorOf(records[tag]), full);
    }
    ASSERT_TRUE(waitUntil([&] { return s.server.dispatcher().busyElements() == 0; }, 60000ms));
    std::vector<std::int32_t> ran{1, 100};
    for (std::int32_t tag = 0; tag < 32; ++tag) ran.push_back(11 * tag);
    EXPECT_EQ(s.gate->log(), ran);
    EXPECT_EQ(callAndWait<std::int32_t>(*s.client, makeGet(holderRef, 0), 5000ms), each - 1);
    EXPECT_EQ(s.server.dispatcher().refusedWrites(), 0u);
}

// A member write (never answered) is never refused for the count of what waits, only past
// the bytes, and each one refused is counted where a client reads it.
TEST(NodeWorkers, WritesPastTheBoundsAreRefusedOnlyForBytesAndCounted)
{
    NodeSettings settings;
    // A write of an i32 and its job weigh a little over 100 bytes: three fit, a fourth does not.
    settings.dispatcher.workers = smallLimits(4, 1, 350);
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    s.gate->goSilent();
    const StoreRef holderRef = s.insertHolder();
    const std::vector<nodetest::Hop> path{nodetest::hop(0)};
    auto held = s.send<std::int32_t>(
        nodetest::makeNestedCall(holderRef, path, StoreCommand::call, 0, serializeToBuffer(std::int32_t{1})));
    ASSERT_TRUE(s.gate->awaitWaiting(1, 10s));
    for (std::int32_t value = 1; value <= 6; ++value) s.client->channel().push(makeSet(holderRef, 0, value));
    // Answered once the server has handled the writes before it.
    EXPECT_EQ(callAndWait<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 5000ms), 3);
    EXPECT_EQ(s.server.dispatcher().refusedWrites(), 3u);
    s.gate->open();
    EXPECT_EQ(held.get(), 1);
    EXPECT_TRUE(waitUntil([&] { return s.server.dispatcher().busyElements() == 0; }, 5000ms));
    EXPECT_EQ(callAndWait<std::int32_t>(*s.client, makeGet(holderRef, 0), 5000ms), 3);
}

// What all elements queue together is bounded too, below the sum of their own bounds; an
// element whose board answers keeps room of its own beyond it, and only that much.
TEST(NodeWorkers, AllElementsTogetherQueueAtMostTheNodesBytesBesideTheRoomOfThoseThatAnswer)
{
    NodeSettings settings;
    settings.dispatcher.workers = smallLimits(4, 10, 1000);
    settings.dispatcher.workers.maxTotalQueuedBytes = 1500;
    settings.dispatcher.workers.answeringReserveBytes = 400;
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    MoreGates gates(s, 3);
    gates.gates[0]->goSilent();
    gates.gates[1]->goSilent();
    std::vector<RPCFuture<std::int32_t>> held;
    ASSERT_TRUE(gates.holdFirst(3, held));
    const auto weigh = [&](std::size_t gate, std::size_t bytes) {
        return s.send<std::uint64_t>(makeCall(gates.refs[gate], 2, std::vector<std::uint8_t>(bytes, 1)));
    };
    const std::string full = "Call refused: with it the calls waiting their turn on node 1 would hold more than "
                             "1500 bytes, the most a node queues";
    // Each weighs its bytes, 60 of the call and 100 of the job.
    auto first = weigh(0, 540);  // 700
    auto second = weigh(1, 640); // 800: the node's 1500 at its bound
    auto over = weigh(1, 0);     // 160 more: gate 1 holds 960, within its own bound
    // Gate 2 answers: 400 of its own, past the node's bound.
    auto mine = weigh(2, 80);    // 240
    auto more = weigh(2, 0);     // 160: 400, at its room
    auto past = weigh(2, 0);     // 560
    EXPECT_EQ(errorOf(over), full);
    EXPECT_EQ(errorOf(past), full);
    EXPECT_EQ(s.server.dispatcher().queuedWorkerBytes(), 1900u);
    gates.openAll();
    for (auto& answer : held) EXPECT_EQ(answer.get(), 1);
    EXPECT_EQ(first.get(), 540u);
    EXPECT_EQ(second.get(), 640u);
    EXPECT_EQ(mine.get(), 80u);
    EXPECT_EQ(more.get(), 0u);
    EXPECT_EQ(s.server.dispatcher().queuedWorkerBytes(), 0u);
}

// An element whose board seemed to answer took room of its own past the node's total; once its
// board has stayed silent through the call after the one that heard it stop, its calls are
// admitted again at their places: those past the node's total are refused, and what was within
// the total stays and runs. The first time-out alone gives nothing back.
TEST(NodeWorkers, AnElementThatStaysSilentGivesBackTheRoomItTookPastTheNodesTotal)
{
    NodeSettings settings;
    settings.dispatcher.workers = smallLimits(4, 10, 1000);
    settings.dispatcher.workers.maxTotalQueuedBytes = 1000;
    settings.dispatcher.workers.answeringReserveBytes = 700;
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    MoreGates gates(s, 2);
    gates.gates[0]->goSilent();
    std::vector<RPCFuture<std::int32_t>> held;
    ASSERT_TRUE(gates.holdFirst(2, held));
    const auto weigh = [&](std::size_t gate, std::size_t bytes) {
        return s.send<std::uint64_t>(makeCall(gates.refs[gate], 2, std::vector<std::uint8_t>(bytes, 1)));
    };
    const std::string full = "Call refused: with it the calls waiting their turn on node 1 would hold more than "
                             "1000 bytes, the most a node queues";
    // Each weighs its bytes, 60 of the call and 100 of the job; gate 1's next waiting call 156.
    auto silent = weigh(0, 384);                                                // 544
    auto next = s.send<std::int32_t>(makeCall(gates.refs[1], 0, std::int32_t{7})); // 700
    auto within = weigh(1, 140);                                                // 300: the node's 1000 at its bound
    auto room = weigh(1, 0);                                                    // 160 of gate 1's room: 1160
    auto past = weigh(1, 0);                                                    // gate 1 would hold 776, past its room
    EXPECT_EQ(errorOf(past), full);
    EXPECT_EQ(s.server.dispatcher().queuedWorkerBytes(), 1160u);
    // Gate 1's call ends with its board silent; its next one runs, all it queued still held.
    ASSERT_TRUE(gates.gates[1]->tell(false, 10s));
    gates.gates[1]->letOne();
    ASSERT_TRUE(gates.gates[1]->awaitWaiting(2, 10s));
    EXPECT_EQ(s.server.dispatcher().queuedWorkerBytes(), 1004u);
    // That one hears the board time out too: what it took of the room goes back.
    ASSERT_TRUE(gates.gates[1]->tell(false, 10s));
    gates.gates[1]->open();
    EXPECT_EQ(errorOf(room), full);
    EXPECT_EQ(next.get(), 7);
    EXPECT_EQ(within.get(), 140u);
    EXPECT_EQ(s.server.dispatcher().queuedWorkerBytes(), 544u);
    gates.openAll();
    for (auto& answer : held) EXPECT_EQ(answer.get(), 1);
    EXPECT_EQ(silent.get(), 384u);
    EXPECT_EQ(s.server.dispatcher().queuedWorkerBytes(), 0u);
    EXPECT_EQ(gates.gates[1]->log(), (std::vector<std::int32_t>{1, 7, 140}));
}

// The rules of admit at each bound and one step past it, with bounds of 2 elements, 2 calls,
// 1000 bytes an element, 1500 bytes the node and 400 bytes of an answering element's room.
TEST(NodeWorkers, TheAdmissionOfAJobAtEachBoundAndOnePastIt)
{
    WorkerLimits limits = smallLimits(2, 2, 1000);
    limits.maxTotalQueuedBytes = 1500;
    limits.answeringReserveBytes = 400;
    struct Case {
        const char* what;
        WorkLoad load;
        bool call;
        std::size_t weight;
        Handed expected;
    };
    //                  work   silent jobs bytes busy node
    const Case cases[] = {
        {"an idle element, a busy one beside", {false, false, 0, 0, 1, 0}, true, 10, Handed::taken},
        {"an idle element past the busy ones", {false, true, 0, 0, 2, 0}, true, 10, Handed::tooManyBusy},
        {"an answering element past the count", {true, false, 9, 90, 2, 90}, true, 10, Handed::taken},
        {"a silent element at the count", {true, true, 1, 10, 2, 10}, true, 10, Handed::taken},
        {"a silent element past the count", {true, true, 2, 20, 2, 20}, true, 10, Handed::queueFull},
        {"a write past a silent element's count", {true, true, 2, 20, 2, 20}, false, 10, Handed::taken},
        {"an element's bytes at their bound", {true, true, 1, 600, 2, 600}, true, 400, Handed::taken},
        {"an element's bytes past their bound", {true, false, 1, 600, 2, 600}, true, 401, Handed::bytesFull},
        {"one job past the element's bound alone", {true, true, 0, 0, 2, 0}, true, 5000, Handed::taken},
        {"a silent element at the node's bound", {true, true, 1, 300, 2, 1400}, true, 100, Handed::taken},
        {"a silent element past the node's bound", {true, true, 1, 300, 2, 1400}, true, 101, Handed::nodeBytesFull},
        {"an answering element at its room", {true, false, 1, 300, 2, 1500}, true, 100, Handed::taken},
        {"an answering element past its room", {true, false, 1, 300, 2, 1500}, true, 101, Handed::nodeBytesFull},
        {"a job larger than the room", {true, false, 0, 0, 2, 1500}, true, 401, Handed::nodeBytesFull},
        {"a silent element's first job", {true, true, 0, 0, 2, 1500}, true, 10, Handed::nodeBytesFull},
        {"one job past the node's bound alone", {true, true, 0, 0, 2, 0}, true, 5000, Handed::taken},
    };
    for (const Case& c : cases) EXPECT_EQ(admit(limits, c.load, c.call, c.weight), c.expected) << c.what;
}

// The payloads of ownMappingBytes or more (large calls) queued behind an element's job are
// given back to the system as they are let go, without a trim, though small blocks still held
// sit between them and the process let a larger block go before (after which glibc keeps
// blocks of that size in its heap, resident until a trim), and nothing of the process's
// allocator is set for it.
TEST(NodeWorkers, LargePayloadsLetGoAreGivenBackWithoutATrim)
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Anonymous memory alone: the program's own file pages may be evicted meanwhile on a machine
    // short of memory, which would hide what the payloads hold.
    const auto residentMiB = [] {
        std::ifstream status("/proc/self/status");
        std::string key;
        std::size_t kiB = 0;
        while (status >> key) {
            if (key == "RssAnon:" && status >> kiB) return kiB >> 10;
            status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::size_t{0};
    };
    {
        Buffer earlier(2 * ownMappingBytes, 1);
    }
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    WorkerLimits limits;
    limits.maxQueuedBytes = limits.maxTotalQueuedBytes = std::size_t{1} << 30;
    ElementWorkers workers([opened](ElementWorkers::Job& job) {
        if (job.header.index == 0) opened.wait();
    }, limits);
    // Opened on every way out: a check that fails while the first job waits would otherwise leave
    // the workers' end waiting for it, and the test would hang instead of failing.
    std::shared_ptr<void> open(nullptr, [&gate](void*) { gate.set_value(); });
    ElementWorkers::Job first;
    first.header.objId = 7;
    ASSERT_EQ(workers.start(first), ElementWorkers::Handed::taken);
    const std::size_t before = residentMiB();
    std::vector<Buffer> held;
    for (std::uint64_t i = 1; i <= 32; ++i) {
        ElementWorkers::Job job;
        job.header.objId = 7;
        job.header.index = i;
        job.buffer.assign(ownMappingBytes, 1);
        ASSERT_EQ(workers.start(job), ElementWorkers::Handed::taken);
        held.emplace_back(700, 1);
    }
    ASSERT_GE(residentMiB(), before + 96);
    open.reset();
    ASSERT_TRUE(waitUntil([&] { return workers.busyElements() == 0; }, 60000ms));
    EXPECT_LT(residentMiB(), before + 16) << "the payloads let go are still resident";
#else
    GTEST_SKIP() << "the allocator's ways are glibc's, and a sanitizer's allocator takes their place";
#endif
}

// A thread idle for a while ends; a later waiting call makes one again.
TEST(NodeWorkers, IdleThreadsEnd)
{
    NodeSettings settings;
    settings.dispatcher.workers.idleThreadEndsAfter = 20ms;
    GatedServer s(settings);
    ASSERT_TRUE(s.ready);
    MoreGates gates(s, 5);
    std::vector<RPCFuture<std::int32_t>> held;
    for (std::size_t i = 0; i < 5; ++i) held.push_back(gates.pass(i, static_cast<std::int32_t>(i)));
    for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(gates.gates[i]->awaitWaiting(1, 10s));
    EXPECT_EQ(s.server.dispatcher().workerThreads(), 5u);
    gates.openAll();
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(held[i].get(), static_cast<std::int32_t>(i));
    EXPECT_TRUE(waitUntil([&] { return s.server.dispatcher().workerThreads() == 0; }, 20000ms))
        << s.server.dispatcher().workerThreads() << " threads still there";
    EXPECT_EQ(gates.pass(0, 7).get(), 7);
    EXPECT_TRUE(waitUntil([&] { return s.server.dispatcher().workerThreads() == 0; }, 20000ms));
}

// A job that stops and destroys its own workers (a served call that ends its node) returns
// into a thread whose workers are gone: the thread ends without touching them (the address
// sanitizer sees any use of the freed workers before the thread's end is signalled).
TEST(NodeWorkers, AJobThatDestroysItsOwnWorkersEndsItsThreadWithoutTouchingThem)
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

// A client that leaves while its calls wait their turn behind another call: what it left
// queued is not run, and a call that comes from a node that is not connected is not queued
// to run for nobody. The call in hand runs to its end.
TEST(NodeWorkers, CallsOfACallerThatLeftAreNotRunWhenTheirTurnComes)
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

// Two clients queue tens of thousands of calls between them behind a call in hand, one call of
// each in turn, and one of them goes: what it left is taken out in one pass, and answered a call
// at a time between other messages, so that the calls of a third client to other elements keep
// their time meanwhile (taken out one at a time from the middle of the queue, each moving
// the calls behind it, the leaver's 30,000 held the node for 5 s). The other's calls stay
// queued, in order, and each gets its own answer.
TEST(NodeWorkers, ACallerThatLeavesManyQueuedCallsHoldsUpNoOtherClient)
{
    GatedServer s;
    ASSERT_TRUE(s.ready);
    auto leaving = std::make_unique<ClientNode>(s.server.receiverEndpoint(), s.server.senderEndpoint(), 3);
    ClientNode staying(s.server.receiverEndpoint(), s.server.senderEndpoint(), 4);
    ASSERT_TRUE(requestContent(*leaving, 1));
    ASSERT_TRUE(requestContent(staying, 1));
    auto held = s.hold();
    ASSERT_TRUE(s.holding);
    constexpr std::int32_t each = 30000, chunk = 500;
    std::vector<RPCFuture<std::int32_t>> left, kept;
    left.reserve(each);
    kept.reserve(each);
    const auto send = [](ClientNode& client, std::vector<RPCFuture<std::int32_t>>& answers, messages::Call call) {
        answers.emplace_back(10min);
        answers.back().attachTo(call);
        client.channel().push(std::move(call));
    };
    for (std::int32_t from = 0; from < each; from += chunk) {
        for (std::int32_t tag = from; tag < from + chunk; ++tag) {
            send(*leaving, left, makeCall(s.gateRef, 1, -1 - tag));
            send(staying, kept, makeCall(s.gateRef, 1, tag));
        }
        // Answered once the server has taken in the calls before it, which are then queued: no
        // more wait at the clients than their queues hold.
        ASSERT_EQ(callAndWait<std::int32_t>(*leaving, makeCall(widgetRef, 0, 1, 2), 20000ms), 3);
        ASSERT_EQ(callAndWait<std::int32_t>(staying, makeCall(widgetRef, 0, 1, 2), 20000ms), 3);
    }
    const std::size_t queued = s.server.dispatcher().queuedWorkerBytes();
    left.clear();
    leaving.reset();
    // Calls of the third client to other elements, one after another, quick ones (run by the
    // dispatcher) and waiting ones (answered from a worker) in turn, from the leave until its
    // calls are out and a few hundred more, while they are answered.
    MoreGates other(s, 1);
    other.gates[0]->open();
    std::vector<double> times;
    const auto giveUp = nodetest::Clock::now() + 60s;
    do {
        ASSERT_LT(nodetest::Clock::now(), giveUp) << "the leaver's calls are still queued";
        const auto start = nodetest::Clock::now();
        if (times.size() % 2 == 0) {
            ASSERT_EQ(callAndWait<std::int32_t>(*s.client, makeCall(widgetRef, 0, 1, 2), 60000ms), 3);
        } else {
            ASSERT_EQ(other.pass(0, 5, 60s).get(), 5);
        }
        times.push_back(std::chrono::duration<double>(nodetest::Clock::now() - start).count());
    } while (s.server.dispatcher().queuedWorkerBytes() > queued / 2 + queued / 8 || times.size() < 300);
    const double slowest = *std::max_element(times.begin(), times.end());
    EXPECT_LT(slowest, 1.0) << "a call of another client took " << slowest << " s while " << each
                            << " queued calls of a leaver were let go";
    s.gate->open();
    EXPECT_EQ(held.get(), 1);
    for (std::int32_t tag = 0; tag < each; ++tag) ASSERT_EQ(kept[tag].get(), tag);
    const auto log = s.gate->log();
    std::vector<std::int32_t> expected{1};
    for (std::int32_t tag = 0; tag < each; ++tag) expected.push_back(tag);
    EXPECT_EQ(log, expected) << "the staying client's calls did not run alone and in order";
}

namespace nodetest {
// An element whose waiting row ends the node that serves it, and notes when that call is past
// the close and on its way back.
struct NodeCloser {
    std::function<void()> closeNode;
    std::shared_ptr<std::atomic<bool>> returning = std::make_shared<std::atomic<bool>>(false);
    std::int32_t end(std::int32_t tag)
    {
        closeNode();
        returning->store(true);
        return tag;
    }
};

// An element held by its store alone: it goes when the node's store does, and its destructor
// records whether the closing call had returned by then.
struct CloseWitness {
    std::shared_ptr<std::atomic<bool>> callReturned;
    std::promise<bool>* gone = nullptr;
    ~CloseWitness()
    {
        if (gone) gone->set_value(callReturned->load());
    }
    std::int32_t value() const { return 0; }
};
} // namespace nodetest

KESTRUM_METHODS(nodetest::NodeCloser, "nodetest::NodeCloser", (), KESTRUM_WAITING_FUNCTION(end, "tag"));
KESTRUM_METHODS(nodetest::CloseWitness, "nodetest::CloseWitness", (), KESTRUM_FUNCTION(value));

// A served call that destroys its own node returns into a node that is still there, and the
// node goes once it has: its answer is not pushed into a freed channel, nor its failure
// logged through a freed dispatcher, and the call's thread ends. The node's store goes only
// once the call has returned, as the element it alone holds sees.
TEST(NodeWorkers, ACallThatEndsItsOwnNodeReturnsBeforeTheNodeGoes)
{
    struct AtThreadEnd {
        std::promise<void>* ended = nullptr;
        ~AtThreadEnd()
        {
            if (ended) ended->set_value();
        }
    };
    std::promise<void> threadEnded, destroyed;
    std::promise<bool> witnessGone;
    auto server = std::make_unique<ServerNode>(nodetest::anyPort, nodetest::anyPort, 1);
    auto closer = std::make_shared<nodetest::NodeCloser>();
    closer->closeNode = [&] {
        thread_local AtThreadEnd atEnd;
        atEnd.ended = &threadEnded;
        server.reset();
        destroyed.set_value();
    };
    const StoreRef closerRef = server->store().insertShared("closer", closer);
    auto witness = std::make_unique<nodetest::CloseWitness>();
    witness->callReturned = closer->returning;
    witness->gone = &witnessGone;
    server->store().insert("witness", std::move(witness));
    ClientNode client(server->receiverEndpoint(), server->senderEndpoint(), 2);
    ASSERT_TRUE(requestContent(client, 1));
    RPCFuture<std::int32_t> answer(60s);
    auto call = makeCall(closerRef, 0, std::int32_t{1});
    answer.attachTo(call);
    client.channel().push(std::move(call));
    ASSERT_EQ(destroyed.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(server, nullptr);
    auto returnedFirst = witnessGone.get_future();
    ASSERT_EQ(returnedFirst.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(returnedFirst.get()) << "the node's store went while the call that closed it ran";
    ASSERT_EQ(threadEnded.get_future().wait_for(30s), std::future_status::ready);
}
