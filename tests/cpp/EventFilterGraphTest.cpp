#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include "LogCapture.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FilterTestEvents.hpp"
#include "ForkedChildren.hpp"
#include "camera/event/DvsEvent.hpp"
#include "graph/BufferSinkNode.hpp"
#include "camera/CameraNodes.hpp"
#include "graph/EventFilterGraph.hpp"
#include "iris/Scheduling.hpp"
#include "process/Epoch.hpp"
#include "process/Forks.hpp"
#include "graph/SourceNode.hpp"
#include "vantor/Event.hpp"

using namespace filtertest;
using namespace std::chrono_literals;
using camera::event::DvsEvent;
using graph::EventFilterGraph;
using graph::EventFilterNodeFactory;

namespace {

// Counts its passes and takes its input, and throws in them when told to.
class CountingNode : public iris::FilterInterface<BatchOf<int>, BatchOf<int>> {
public:
    static inline std::atomic<int> applies{0};
    static inline std::atomic<bool> fail{false};
    void apply() override
    {
        while (inputChannel->tryReceive()) {
        }
        ++applies;
        if (fail) throw std::runtime_error("node failure");
    }
};

// Claims work that it never takes: its input stays queued.
class HoardingNode : public iris::FilterInterface<BatchOf<int>, BatchOf<int>> {
public:
    static inline std::atomic<int> applies{0};
    void apply() override { ++applies; }
};

// Notes the scheduling of the thread that applies it.
class SchedulingNode : public iris::FilterInterface<BatchOf<int>, BatchOf<int>> {
public:
    static inline std::atomic<int> policy{-1};
    static inline std::atomic<int> nice{-100};
    static inline std::atomic<int> applies{0};
    void apply() override
    {
        while (inputChannel->tryReceive()) {
        }
        sched_param parameters{};
        int current = -1;
        pthread_getschedparam(pthread_self(), &current, &parameters);
        policy = current;
        nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        ++applies;
    }
};

// Holds its pass inside apply until the test lets it go.
class HoldingNode : public iris::FilterInterface<BatchOf<int>, BatchOf<int>> {
public:
    static inline std::atomic<bool> holding{false};
    static inline std::atomic<bool> release{false};
    void apply() override
    {
        while (inputChannel->tryReceive()) {
        }
        holding = true;
        holding.notify_all();
        release.wait(false);
        holding = false;
    }
};

const bool testBuilders = [] {
    EventFilterNodeFactory::getInstance().registerNodeBuilder(
        "test::Scheduling", [] { return std::make_unique<SchedulingNode>(); });
    EventFilterNodeFactory::getInstance().registerNodeBuilder(
        "test::Counting", [] { return std::make_unique<CountingNode>(); });
    EventFilterNodeFactory::getInstance().registerNodeBuilder(
        "test::Hoarding", [] { return std::make_unique<HoardingNode>(); });
    EventFilterNodeFactory::getInstance().registerNodeBuilder(
        "test::Holding", [] { return std::make_unique<HoldingNode>(); });
    return true;
}();

bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return done();
}

} // namespace

TEST(EventFilterNodeFactory, BuildsTheNamedNodesOfExistingEventTypes)
{
    auto& factory = EventFilterNodeFactory::getInstance();
    for (const char* name : {"CameraToVantorConverter", "DvsEventCrop", "DvsEventDecimate", "DvsEventRescale",
                             "VantorEventStreamer"}) {
        auto a = factory.buildEventFilterNode(name);
        auto b = factory.buildEventFilterNode(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_NE(a.get(), b.get()) << "each call makes a new node";
    }
    EXPECT_EQ(factory.buildEventFilterNode("cameraToVantorConverter"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(factory.buildEventFilterNode("NoSuchNode"), nullptr);
}

TEST(EventFilterNodeFactory, SecondRegistrationReplacesTheBuilder)
{
    // The factory outlives the test: builders count into statics, under a name new to this process.
    static std::atomic<int> first{0};
    static std::atomic<int> second{0};
    static int run = 0;
    const std::string name = "test::Twice" + std::to_string(run++);
    first = 0;
    second = 0;
    auto& factory = EventFilterNodeFactory::getInstance();
    EXPECT_TRUE(factory.registerNodeBuilder(name, [] {
        ++first;
        return std::make_unique<CountingNode>();
    }));
    EXPECT_FALSE(factory.registerNodeBuilder(name, [] {
        ++second;
        return std::make_unique<CountingNode>();
    }));
    EXPECT_NE(factory.buildEventFilterNode(name), nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    factory.registerNodeBuilder("test::Empty", EventFilterNodeFactory::Builder{});
    EXPECT_THROW(factory.buildEventFilterNode("test::Empty"), std::bad_function_call);
}

TEST(EventFilterGraph, NamedNodesCarryCameraEventsToASink)
{
    EventFilterGraph graph;
    const auto crop = graph.addFilterNode("DvsEventCrop");
    EXPECT_FALSE(graph.addFilterNode("NoSuchNode"));
    const auto toVantor = graph.addFilterNode("CameraToVantorConverter");
    ASSERT_TRUE(crop && toVantor);
    EXPECT_EQ(*crop, 0u);
    EXPECT_EQ(*toVantor, 1u) << "a refused name does not use up an id";
    EXPECT_FALSE(graph.connect(*toVantor, *crop)) << "vantor events cannot feed the crop node";
    ASSERT_TRUE(graph.connect(*crop, *toVantor));
    dynamic_cast<graph::nodes::EventCropNode<DvsEvent>&>(graph.getNode(*crop)).setROI(10, 10, 20, 20);

    graph::nodes::BasicSourceNode<DvsEvent> camera;
    graph::nodes::BufferSinkNode<vantor::Event> sink;
    ASSERT_TRUE(camera.addDestination(graph.getNodeInput(*crop)));
    auto foreign = sink.getInput();
    foreign.pid += 1;
    EXPECT_FALSE(graph.addDestination(*toVantor, foreign));
    ASSERT_TRUE(graph.addDestination(*toVantor, sink.getInput()));
    EXPECT_EQ(graph.getNodeInput(99).address, 0u);

    ASSERT_TRUE(graph.start());
    camera.write({{12, 15, true, 100}, {30, 15, true, 101}});
    const auto events = sink.getEventsBlocking(2000, {});
    ASSERT_TRUE(graph.stop());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (vantor::Event{0, 5, 2, 0, 100, 1}));
}

TEST(EventFilterGraph, ShapeIsFrozenWhileRunning)
{
    EventFilterGraph graph;
    const auto a = graph.addFilterNode("DvsEventCrop");
    const auto b = graph.addFilterNode("DvsEventDecimate");
    const auto c = graph.addFilterNode("DvsEventRescale");
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(graph.connect(*a, *b));
    Probe<DvsEvent> outside;

    EXPECT_FALSE(graph.stop());
    ASSERT_TRUE(graph.start());
    EXPECT_FALSE(graph.start());
    EXPECT_TRUE(graph.isRunning());
    EXPECT_FALSE(graph.addFilterNode("DvsEventCrop"));
    EXPECT_FALSE(graph.add(99, std::make_shared<CountingNode>())) << "it would not be watched for input";
    EXPECT_FALSE(graph.connect(*b, *c));
    EXPECT_FALSE(graph.disconnect(*a, *b));
    EXPECT_FALSE(graph.remove(*c));
    EXPECT_FALSE(graph.addDestination(*c, &outside.handle));
    EXPECT_FALSE(graph.removeDestination(*c, &outside.handle));
    EXPECT_TRUE(graph.hasNode(*c));
    EXPECT_NE(graph.getNodeInput(*c).address, 0u);
    EXPECT_TRUE(graph.stop());
    EXPECT_FALSE(graph.stop());

    // Stopped again: the same calls act, and ids go on from where they were.
    EXPECT_TRUE(graph.disconnect(*a, *b));
    EXPECT_TRUE(graph.remove(*c));
    EXPECT_EQ(graph.addFilterNode("DvsEventCrop"), 3u);
    EXPECT_TRUE(graph.start()) << "a stopped graph starts again";
}

// The running graph applies a node when its input gets something, and not
// otherwise: no pass while idle, no empty batches from idle nodes.
TEST(EventFilterGraph, IdleGraphSleepsUntilInputArrivesAndFailuresDoNotEndIt)
{
    testsupport::LogCapture log("graph::EventFilterGraph");
    EventFilterGraph graph;
    const auto counting = graph.addFilterNode("test::Counting");
    const auto crop = graph.addFilterNode("DvsEventCrop");
    ASSERT_TRUE(counting && crop);
    Probe<DvsEvent> cropped;
    ASSERT_TRUE(graph.addDestination(*crop, &cropped.handle));
    graph::nodes::BasicSourceNode<DvsEvent> camera;
    ASSERT_TRUE(camera.addDestination(graph.getNodeInput(*crop)));
    CountingNode::applies = 0;
    CountingNode::fail = true;
    ASSERT_TRUE(graph.start());

    // A batch for the crop node makes a pass; the idle counting node is not applied in it.
    camera.write({{1, 2, true, 3}});
    EXPECT_TRUE(waitUntil([&] { return cropped.channel->sizeApprox() > 0; }));
    const auto batches = cropped.received();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]->size(), 1u);
    EXPECT_EQ(CountingNode::applies, 0) << "an idle node is not applied";

    // A batch wakes the graph; the node throws, and the next batch is still taken.
    for (int expected = 1; expected <= 2; ++expected) {
        send(graph.getNode(*counting), batchOf<int>({1, 2}));
        EXPECT_TRUE(waitUntil([&] { return CountingNode::applies == expected; })) << "batch " << expected;
    }
    EXPECT_TRUE(cropped.received().empty()) << "an idle crop node sends no empty batches";
    CountingNode::fail = false;
    EXPECT_TRUE(graph.stop());
    // The first failure of the run and the count at its end, through the class's logger.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "a node failed: node failure");
    EXPECT_EQ(lines[1].message, std::to_string(CountingNode::applies) + " failed passes");
}

// A graph's thread yields to the process's other threads (a node's calls among them): it runs as
// a batch thread at a higher nice value, while the thread that started it keeps its own, and it
// stops as promptly as ever.
TEST(EventFilterGraph, ItsThreadYieldsToTheProcessesOtherThreads)
{
    const int callerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    EventFilterGraph graph;
    const auto node = graph.addFilterNode("test::Scheduling");
    ASSERT_TRUE(node);
    for (int run = 1; run <= 2; ++run) {
        SchedulingNode::applies = 0;
        ASSERT_TRUE(graph.start());
        send(graph.getNode(*node), batchOf<int>({1}));
        EXPECT_TRUE(waitUntil([&] { return SchedulingNode::applies > 0; })) << "run " << run;
        EXPECT_EQ(SchedulingNode::policy, SCHED_BATCH) << "run " << run;
        EXPECT_EQ(SchedulingNode::nice, std::max(callerNice, iris::eventThreadNice)) << "run " << run;
        EXPECT_TRUE(graph.stop());
        EXPECT_FALSE(graph.isRunning());
    }
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), callerNice) << "the caller keeps its own";
    int policy = -1;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    EXPECT_EQ(policy, SCHED_OTHER);
}

// A node that claims work and never takes it slows the graph to one pass per
// minPassInterval instead of keeping a processor busy.
TEST(EventFilterGraph, WorkThatNoPassTakesIsPaced)
{
    EventFilterGraph graph;
    const auto hoarding = graph.addFilterNode("test::Hoarding");
    ASSERT_TRUE(hoarding);
    send(graph.getNode(*hoarding), batchOf<int>({1}));
    HoardingNode::applies = 0;
    ASSERT_TRUE(graph.start());
    EXPECT_TRUE(waitUntil([&] { return HoardingNode::applies > EventFilterGraph::passesWithoutArrivals; }));
    // Fifty more passes take at least 45 intervals (a few may come early as the pacing starts).
    constexpr int passes = 50;
    const int before = HoardingNode::applies;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil([&] { return HoardingNode::applies >= before + passes; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(graph.stop());
    EXPECT_GE(elapsed, (passes - 5) * EventFilterGraph::minPassInterval);
}

TEST(EventFilterGraph, NodesOfARunningGraphCanBeWiredFromAnotherThread)
{
    EventFilterGraph graph;
    const auto decimate = graph.addFilterNode("DvsEventDecimate");
    const auto toVantor = graph.addFilterNode("CameraToVantorConverter");
    ASSERT_TRUE(decimate && toVantor);
    ASSERT_TRUE(graph.connect(*decimate, *toVantor));
    graph::nodes::BasicSourceNode<DvsEvent> camera;
    ASSERT_TRUE(camera.addDestination(graph.getNodeInput(*decimate)));

    std::atomic<bool> done{false};
    std::thread producer([&] {
        while (!done) {
            camera.write(std::vector<DvsEvent>(64, DvsEvent{1, 2, true, 3}));
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(graph.start());
    Probe<DvsEvent> cameraProbe;
    Probe<vantor::Event> vantorProbe;
    auto& first = graph.getNode(*decimate);
    auto& second = graph.getNode(*toVantor);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(first.addDestination(&cameraProbe.handle));
        ASSERT_TRUE(second.addDestination(&vantorProbe.handle));
        ASSERT_TRUE(first.removeDestination(&cameraProbe.handle));
        ASSERT_TRUE(second.removeDestination(&vantorProbe.handle));
        cameraProbe.received();
        vantorProbe.received();
    }
    done = true;
    producer.join();
    EXPECT_TRUE(graph.stop());
}

// A node is looked up while a pass runs without waiting for the pass: a call that asks for a node
// (a served get_node, a stream's counters) is not held back by the graph's thread, which yields to
// the calls and may hold its pass for long on a busy machine.
TEST(EventFilterGraph, NodesAreLookedUpWithoutWaitingForAPass)
{
    EventFilterGraph graph;
    const auto holding = graph.addFilterNode("test::Holding");
    const auto other = graph.addFilterNode("test::Counting");
    ASSERT_TRUE(holding && other);
    HoldingNode::holding = false;
    HoldingNode::release = false;
    ASSERT_TRUE(graph.start());
    send(graph.getNode(*holding), batchOf<int>({1}));
    HoldingNode::holding.wait(false); // the pass is in the node now, and stays there

    auto lookups = std::async(std::launch::async, [&] {
        return &graph.getNode(*other) == graph.getSharedNode(*other).get() && graph.getNodeInput(*holding).address != 0 &&
               graph.hasNode(*holding) && !graph.hasNode(99);
    });
    // A deadline for a hang, not a time to wait for.
    const bool answered = lookups.wait_for(30s) == std::future_status::ready;
    HoldingNode::release = true;
    HoldingNode::release.notify_all();
    ASSERT_TRUE(answered) << "the lookups waited for the pass";
    EXPECT_TRUE(lookups.get());
    EXPECT_TRUE(graph.stop());
}

namespace {

// The text a call raised as std::runtime_error; empty when it raised nothing.
template <class F>
std::string runtimeErrorOf(F&& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// Holds each batch offered to its channel until the test lets it go: the sender keeps its
// destinations' lock meanwhile.
class HoldingHook : public iris::ChannelHook<BatchOf<int>> {
public:
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    bool take(BatchOf<int>&) override
    {
        holding = true;
        holding.notify_all();
        release.wait(false);
        return false;
    }
};

// Keeps what reaches it for the test.
class Inbox : public iris::FilterInterface<BatchOf<int>, BatchOf<int>> {
public:
    void apply() override {}
    std::vector<BatchOf<int>> received()
    {
        std::vector<BatchOf<int>> out;
        while (auto batch = inputChannel->tryReceive()) out.push_back(std::move(*batch));
        return out;
    }
    void setHook(std::shared_ptr<iris::ChannelHook<BatchOf<int>>> hook) { inputChannel->setHook(std::move(hook)); }
};

// Holds the graph's stop where it lets go of its inputs' watch, after the thread was joined.
class HeldUnwatchedNode : public iris::FilterInterface<BatchOf<int>, BatchOf<int>> {
public:
    static inline std::atomic<bool> holding{false};
    static inline std::atomic<bool> release{false};
    void watchInput(std::shared_ptr<iris::WorkSignal> signal) override
    {
        const bool unwatched = signal == nullptr;
        iris::FilterInterface<BatchOf<int>, BatchOf<int>>::watchInput(std::move(signal));
        if (!unwatched) return;
        holding = true;
        holding.notify_all();
        release.wait(false);
    }
};

} // namespace

// A thread of the parent that held the lock at the fork is not in the child to let it go.
TEST(ForkAwareMutex, AChildRefusesALockItsParentsThreadHeldAtTheForkAndWaitsForItsOwnThreads)
{
    static constexpr const char* text = "held at the fork";
    kestrum::ForkAwareMutex held(text);
    kestrum::ForkAwareMutex own(text);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        std::lock_guard guard(held);
        holding = true;
        holding.notify_all();
        release.wait(false);
    });
    holding.wait(false);
    EXPECT_FALSE(held.heldAtFork());

    const int status = forktest::statusOfChild([&] {
        if (!held.heldAtFork()) return 1;
        if (held.try_lock()) return 2;
        if (held.lockUnlessHeldAtFork()) return 3;
        if (runtimeErrorOf([&] { held.lock(); }) != text) return 4;
#if !defined(__SANITIZE_THREAD__) // which lets a child of a process with threads start none
        // Between this process's own threads it is a plain mutex: the other waits for the holder.
        int value = 0;
        own.lock();
        std::thread waiter([&] {
            std::lock_guard guard(own);
            if (value != 1) value = -1;
            else value = 2;
        });
        value = 1;
        own.unlock();
        waiter.join();
        if (value != 2) return 5;
#endif
        if (own.heldAtFork()) return 6;
        return 0;
    });
    release = true;
    release.notify_all();
    holder.join();
    EXPECT_EQ(status, 0) << "-1: the child waited for the lock; 1-6: the check that failed";
    // The parent's own lock goes on as before.
    EXPECT_TRUE(held.try_lock());
    held.unlock();
}

// A producer thread of the parent inside a send at the fork (a receiving node's poll thread, a
// board's reader): the fork waits for that send to end, so the child sends through the node and
// wires it as its own, wherever the parent's thread was.
TEST(EventFilterGraph, AForkWaitsForASendOfTheParentsThreadAndTheChildUsesTheNodeAsItsOwn)
{
    graph::nodes::BasicSourceNode<int> source;
    Inbox held;
    Inbox other;
    static std::shared_ptr<HoldingHook> hook;
    static std::atomic<bool> forkWaited{false};
    hook = std::make_shared<HoldingHook>();
    held.setHook(hook);
    ASSERT_TRUE(source.addDestination(held.getInputChannel()));
    // The producer stays until the child has ended, as a poll thread would: one that had
    // finished at the fork would be, to ThreadSanitizer in the child, a thread never joined.
    std::atomic<bool> childEnded{false};
    std::thread producer([&] {
        source.write({1, 2, 3});
        childEnded.wait(false);
    });
    hook->holding.wait(false);
    // The send goes on once the fork waits for it.
    process::detail::forkAwaitsOthers.store([] {
        forkWaited = true;
        hook->release = true;
        hook->release.notify_all();
    });
    const int status = forktest::statusOfChild([&] {
        if (!source.addDestination(other.getInputChannel())) return 1;
        if (!source.removeDestination(held.getInputChannel())) return 2;
        source.write({4});
        const auto got = other.received();
        return got.size() == 1 && *got.front() == std::vector<int>{4} ? 0 : 3;
    });
    process::detail::forkAwaitsOthers.store(nullptr);
    hook->release = true;
    hook->release.notify_all();
    childEnded = true;
    childEnded.notify_all();
    producer.join();
    EXPECT_EQ(status, 0) << "-1: the child waited for the lock the parent's thread held; 1-3: the call that failed";
    EXPECT_TRUE(forkWaited.load()) << "the fork did not wait for the send";
    const auto first = held.received();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(*first.front(), (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(source.addDestination(other.getInputChannel()));
    source.write({5});
    const auto got = other.received();
    ASSERT_EQ(got.size(), 1u) << "the child's wiring and sends are not the parent's";
    EXPECT_EQ(*got.front(), std::vector<int>{5});
    hook.reset();
}

// A thread that forks from inside a send (a signal handler of its own) waits for nobody: another
// thread waiting meanwhile for the node's lock, which the forking thread holds, is not waited for,
// and the child goes on with nodes of its own.
TEST(EventFilterGraph, AForkFromInsideASendWaitsForNobody)
{
    static std::atomic<int> status{-3};
    static std::atomic<bool> wiring{false};
    class ForkingHook : public iris::ChannelHook<BatchOf<int>> {
    public:
        bool take(BatchOf<int>&) override
        {
            if (forked.exchange(true)) return false;
            wiring.wait(false); // the other thread is on its way to the node's lock
            status = forktest::statusOfChild([] {
                graph::nodes::BasicSourceNode<int> own;
                Inbox inbox;
                if (!own.addDestination(inbox.getInputChannel())) return 1;
                own.write({7});
                const auto got = inbox.received();
                return got.size() == 1 && *got.front() == std::vector<int>{7} ? 0 : 2;
            });
            return false;
        }
        std::atomic<bool> forked{false};
    };
    graph::nodes::BasicSourceNode<int> source;
    Inbox held;
    held.setHook(std::make_shared<ForkingHook>());
    ASSERT_TRUE(source.addDestination(held.getInputChannel()));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        Inbox other;
        while (!done.load()) {
            wiring = true;
            wiring.notify_all();
            source.addDestination(other.getInputChannel());
            source.removeDestination(other.getInputChannel());
        }
    });
    source.write({1});
    done = true;
    waiter.join();
    EXPECT_EQ(status.load(), 0) << "-1: the child hung; 1-2: the check that failed";
    EXPECT_EQ(held.received().size(), 1u);
}

// A stop of the parent under way at the fork, joining the thread or past that: the child can
// neither change nor run the graph, is told why, and lets it go without waiting.
TEST(EventFilterGraph, AChildForkedWhileItsParentStopsTheGraphIsToldItCannotChangeOrStartIt)
{
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "held after the thread was joined" : "held while joining the thread");
        HoldingNode::holding = false;
        HoldingNode::release = false;
        HeldUnwatchedNode::holding = false;
        HeldUnwatchedNode::release = false;
        auto graph = std::make_unique<EventFilterGraph>();
        if (joined) {
            ASSERT_TRUE(graph->add(0, std::make_shared<HeldUnwatchedNode>()));
        } else {
            ASSERT_TRUE(graph->addFilterNode("test::Holding").has_value());
        }
        ASSERT_TRUE(graph->add(1, std::make_shared<CountingNode>()));
        ASSERT_TRUE(graph->start());
        if (!joined) {
            // The pass is held inside the node: the stop waits for the thread, its lock held.
            auto input = std::any_cast<std::weak_ptr<iris::Channel<BatchOf<int>>>>(
                *graph->getNode(0).getInputChannel());
            input.lock()->push(std::make_shared<std::vector<int>>(1, 1));
            HoldingNode::holding.wait(false);
        }
        std::thread stopper([&] { graph->stop(); });
        if (joined) {
            HeldUnwatchedNode::holding.wait(false);
        } else {
            // The stop marked the graph stopped under its lock, and now joins.
            ASSERT_TRUE(waitUntil([&] { return !graph->isRunning(); }));
        }

        const int status = forktest::statusOfChild([&] {
            if (graph->connect(0, 1)) return 1;
            if (runtimeErrorOf([&] { graph->connectOrRefuse(0, 1); }) != graph::changedAtForkText) return 2;
            if (runtimeErrorOf([&] { graph->addFilterNodeOrRefuse("test::Counting"); }) != graph::changedAtForkText)
                return 3;
            if (runtimeErrorOf([&] { graph->start(); }) != graph::runningAtForkText) return 4;
            if (graph->stop()) return 5;
            if (!graph->wasRunningAtFork()) return 6;
            // Lookups take no lock a stop holds.
            if (!graph->hasNode(1)) return 7;
            graph.reset();
            return 0;
        });
        HoldingNode::release = true;
        HoldingNode::release.notify_all();
        HeldUnwatchedNode::release = true;
        HeldUnwatchedNode::release.notify_all();
        stopper.join();
        EXPECT_EQ(status, 0) << "-1: the child waited for the stop's lock; 1-7: the check that failed";
        // The parent's graph changes and runs again.
        EXPECT_TRUE(graph->connect(0, 1));
        EXPECT_TRUE(graph->start());
        EXPECT_TRUE(graph->stop());
    }
}
