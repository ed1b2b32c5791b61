#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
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
#include "camera/event/DvsEvent.hpp"
#include "graph/BufferSinkNode.hpp"
#include "camera/CameraNodes.hpp"
#include "graph/EventFilterGraph.hpp"
#include "iris/Scheduling.hpp"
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
