/*
 * Checks the graph from its edge bookkeeping up to whole passes. An edge between two nodes orders
 * their runs and also wires the first one's output to the second one's input, so the tests look at
 * both sides: a refused or undone connection may leave neither. A pass started with compute runs
 * the nodes in dependency order on the calling thread, or hands them to an executor when given
 * one. Relay nodes log or count their runs, and batches sent by hand show where the wiring leads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GraphTestNodes.hpp"
#include "iris/DAG.hpp"
#include "iris/Graph.hpp"
#include "iris/GraphExecutor.hpp"

using namespace graphtest;

namespace {

// A graph of relays that log their id whenever they run.
struct LoggingGraph {
    // The callbacks keep a pointer to this object, so it must stay where it is once a node is
    // added. The log has no lock and suits only passes on one thread. `relays` owns each node
    // besides the graph, so a test that wants to see a node die must erase it here as well.
    iris::Graph graph;
    std::vector<std::uint64_t> log;
    std::unordered_map<std::uint64_t, std::shared_ptr<Relay<>>> relays;

    std::shared_ptr<Relay<>> add(std::uint64_t id)
    {
        auto node = std::make_shared<Relay<>>();
        node->onApply = [this, id] { log.push_back(id); };
        EXPECT_TRUE(graph.add(id, node));
        relays[id] = node;
        return node;
    }
    std::size_t position(std::uint64_t id) const
    {
        return static_cast<std::size_t>(std::find(log.begin(), log.end(), id) - log.begin());
    }
};

} // namespace

TEST(DAG, RefusesSelfEdgesUnknownNodesAndCycles)
{
    iris::detail::DAG<std::uint64_t> dag;
    for (std::uint64_t k : {1, 2, 3}) ASSERT_TRUE(dag.addNode(k));
    EXPECT_FALSE(dag.addNode(2));
    EXPECT_FALSE(dag.addEdge(1, 1));
    EXPECT_FALSE(dag.addEdge(1, 9));
    EXPECT_FALSE(dag.addEdge(9, 1));
    ASSERT_TRUE(dag.addEdge(1, 2));
    ASSERT_TRUE(dag.addEdge(2, 3));
    EXPECT_TRUE(dag.addEdge(1, 2)); // again: nothing changes

    // With 1 to 2 and 2 to 3 in place, 3 to 1 would close a ring and leave no valid order. The
    // refused edge must not stay behind.
    EXPECT_FALSE(dag.addEdge(3, 1));
    EXPECT_FALSE(dag.hasEdge(3, 1));
    dag.computeTopologicalSort();
    EXPECT_TRUE(dag.sorted());
    EXPECT_EQ(dag.order(), (std::vector<std::uint64_t>{1, 2, 3}));

    // Removing node 2 takes both of its edges along and does not join 1 to 3 in their place. That
    // is why 3 to 1 is allowed at the end.
    EXPECT_TRUE(dag.removeNode(2));
    EXPECT_FALSE(dag.removeNode(2));
    EXPECT_FALSE(dag.hasEdge(1, 2));
    EXPECT_FALSE(dag.removeEdge(2, 3));
    EXPECT_FALSE(dag.removeEdge(1, 3));
    EXPECT_TRUE(dag.addEdge(3, 1)); // no longer a cycle
}

TEST(Graph, DiamondRunsSourceFirstAndJoinLastWhateverTheInsertionOrder)
{
    const std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> orders{
        {{1, 2}, {1, 3}, {2, 4}, {3, 4}},
        {{3, 4}, {2, 4}, {1, 3}, {1, 2}},
        {{2, 4}, {1, 2}, {3, 4}, {1, 3}},
    };
    for (const auto& edges : orders) {
        LoggingGraph g;
        // Added in an order that is no valid run order, so a graph that merely ran nodes as they
        // were inserted would fail. The test leaves open whether 2 or 3 runs first.
        for (std::uint64_t id : {4, 2, 3, 1}) g.add(id);
        for (const auto& [a, b] : edges) ASSERT_TRUE(g.graph.connect(a, b));
        g.graph.compute();
        ASSERT_EQ(g.log.size(), 4u);
        EXPECT_EQ(g.log.front(), 1u);
        EXPECT_EQ(g.log.back(), 4u);
    }
}

TEST(Graph, EdgesWireBatchesThroughInOnePass)
{
    LoggingGraph g;
    g.add(1);
    g.add(2);
    g.add(3);
    auto tail = std::make_shared<Sink<>>();
    ASSERT_TRUE(g.graph.add(4, tail));
    ASSERT_TRUE(g.graph.connect(2, 3));
    ASSERT_TRUE(g.graph.connect(3, 4));
    // The first link of the chain is connected last. The order has to be worked out again from the
    // edges for a batch to get from 1 to 4 in a single pass.
    ASSERT_TRUE(g.graph.connect(1, 2));

    // Fed into the first node from outside, a batch crosses the whole chain in one pass.
    Source<> feeder;
    ASSERT_TRUE(feeder.addDestination(g.graph.getTypeErasedNodeInputChannel(1)));
    const auto batch = batchOf({{1, 1}});
    feeder.emit(batch);
    g.graph.compute();
    const auto got = tail->received();
    ASSERT_EQ(got.size(), 1u);
    // The same pointer comes out as went in: the relays pass the batch on without copying its
    // events.
    EXPECT_EQ(got[0], batch);
}

TEST(Graph, RefusedConnectionsLeaveEdgesAndWiringAsTheyWere)
{
    LoggingGraph g;
    auto a = g.add(1);
    auto b = g.add(2);
    auto c = g.add(3);
    auto other = std::make_shared<Relay<OtherBatch, OtherBatch>>();
    ASSERT_TRUE(g.graph.add(9, other));
    ASSERT_TRUE(g.graph.connect(1, 2));
    ASSERT_TRUE(g.graph.connect(2, 3));

    EXPECT_FALSE(g.graph.connect(1, 1));
    EXPECT_FALSE(g.graph.connect(3, 1)); // would close a cycle
    // Both ids exist and the edge closes no cycle, so only the wiring can fail here. The
    // disconnect of 1 and 9 below shows that no edge was kept.
    EXPECT_FALSE(g.graph.connect(1, 9)); // batch types differ
    EXPECT_FALSE(g.graph.connect(1, 42));
    EXPECT_FALSE(g.graph.connect(42, 1));

    EXPECT_FALSE(g.graph.disconnect(3, 1));
    EXPECT_FALSE(g.graph.disconnect(1, 9));
    EXPECT_EQ(c->destinationCount(), 0u);
    EXPECT_EQ(a->destinationCount(), 1u);
    // Sends from 3 by hand. If the refused connection from 3 to 1 had been wired all the same, the
    // batch would turn up in node 1.
    c->emit(batchOf({{1, 1}}));
    EXPECT_EQ(a->queued(), 0u);
}

TEST(Graph, ConnectingAgainWiresOnceAndOneDisconnectUndoesIt)
{
    LoggingGraph g;
    auto a = g.add(1);
    auto b = g.add(2);
    ASSERT_TRUE(g.graph.connect(1, 2));
    // Unlike the DAG's addEdge, which returns true for an edge it already has, connect reports a
    // repeat as false. The one batch received below shows that it added no second wire.
    EXPECT_FALSE(g.graph.connect(1, 2));
    a->emit(batchOf({{1, 1}}));
    EXPECT_EQ(b->received().size(), 1u);

    EXPECT_TRUE(g.graph.disconnect(1, 2));
    EXPECT_FALSE(g.graph.disconnect(1, 2));
    a->emit(batchOf({{1, 1}}));
    EXPECT_EQ(b->queued(), 0u);
    EXPECT_EQ(a->destinationCount(), 0u);
}

TEST(Graph, UnknownIdsAndTakenIdsAreRefused)
{
    LoggingGraph g;
    auto first = g.add(1);
    EXPECT_FALSE(g.graph.add(1, std::make_shared<Relay<>>()));
    EXPECT_EQ(&g.graph.getNode(1), first.get());
    // A null node is refused without claiming the id.
    EXPECT_FALSE(g.graph.add(2, nullptr));
    EXPECT_FALSE(g.graph.hasNode(2));

    EXPECT_FALSE(g.graph.remove(5));
    EXPECT_EQ(g.graph.getTypeErasedNodeInputChannel(5), nullptr);
    EXPECT_FALSE(g.graph.addDestination(5, first->getInputChannel()));
    EXPECT_FALSE(g.graph.removeDestination(5, first->getInputChannel()));
    try {
        g.graph.getNode(5);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        // The exact text is checked, so a change in how getNode looks up its ids can fail here
        // even if it still throws out_of_range.
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }
}

TEST(Graph, RemovedNodeStopsRunningAndItsUpstreamForgetsItsChannel)
{
    LoggingGraph g;
    auto a = g.add(1);
    g.add(2);
    ASSERT_TRUE(g.graph.connect(1, 2));
    std::weak_ptr<Relay<>> b = g.relays[2];
    // Drops the fixture's own reference, which leaves the graph as the node's owner. Without this
    // the weak pointer could not expire on removal.
    g.relays.erase(2);

    EXPECT_TRUE(g.graph.remove(2));
    EXPECT_FALSE(g.graph.hasNode(2));
    EXPECT_TRUE(b.expired());
    g.graph.compute();
    EXPECT_EQ(g.log, (std::vector<std::uint64_t>{1}));
    // A send comes before the count is read, so the test asks only that the dead channel is gone
    // from the list by the end of the next send.
    a->emit(batchOf({}));
    EXPECT_EQ(a->destinationCount(), 0u);
    EXPECT_TRUE(g.graph.add(2, std::make_shared<Relay<>>())); // the id is free again
}

TEST(Graph, OutsideDestinationsAreWiredWithoutAnEdge)
{
    LoggingGraph g;
    auto a = g.add(1);
    Sink<> outside;
    // The sink has no id in the graph, so it gets batches but is not run by a pass.
    ASSERT_TRUE(g.graph.addDestination(1, outside.getInputChannel()));
    a->emit(batchOf({{2, 2}}));
    EXPECT_EQ(outside.received().size(), 1u);
    EXPECT_TRUE(g.graph.removeDestination(1, outside.getInputChannel()));
    EXPECT_FALSE(g.graph.removeDestination(1, outside.getInputChannel()));
}

TEST(Graph, PassRunningOnAnotherThreadMakesComputeReturnAtOnce)
{
    iris::Graph graph;
    graph.compute(); // empty: nothing to do

    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> runs{0};
    auto blocker = std::make_shared<Relay<>>();
    blocker->onApply = [&] {
        // Only the first run blocks. A later one passes straight through, so the final compute can
        // finish on this thread.
        if (runs.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
        }
    };
    ASSERT_TRUE(graph.add(1, blocker));

    std::thread first([&] { graph.compute(); });
    // Waits until the other thread is inside the node, which makes sure that the next compute
    // falls within a running pass.
    entered.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    graph.compute();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // Still one run: the call made during the pass was dropped and not saved up for later.
    EXPECT_EQ(runs.load(), 1);
    // Must come before the join, as the first thread stays in the node until the promise is set.
    release.set_value();
    first.join();
    graph.compute();
    EXPECT_EQ(runs.load(), 2);
}

TEST(Graph, ExecutorRunsTheCurrentNodesOfTheGraph)
{
    iris::Graph graph;
    iris::GraphExecutor executor(2);
    // Atomic because the callbacks run on the executor's workers while this thread reads the
    // counts.
    std::atomic<int> runsOf1{0};
    std::atomic<int> runsOf2{0};
    auto one = std::make_shared<Relay<>>();
    one->onApply = [&] { ++runsOf1; };
    ASSERT_TRUE(graph.add(1, one));

    const auto waitFor = [](const std::atomic<int>& counter, int value) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (counter.load() < value && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return counter.load() >= value;
    };
    graph.compute(executor);
    ASSERT_TRUE(waitFor(runsOf1, 1));

    // A node added later is part of the next pass.
    auto two = std::make_shared<Relay<>>();
    two->onApply = [&] { ++runsOf2; };
    ASSERT_TRUE(graph.add(2, two));
    graph.compute(executor);
    EXPECT_TRUE(waitFor(runsOf2, 1));
    // Node 1 ran once in the first pass and has to run again in the second, so a new node is added
    // to the pass and does not replace the old ones.
    EXPECT_TRUE(waitFor(runsOf1, 2));
}
