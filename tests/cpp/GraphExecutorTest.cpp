/*
 * Runs nodes on an executor's worker threads and checks what a caller may count on: queued nodes
 * run once per entry, a throwing node harms no other, one node is not run by two workers at once,
 * and a full queue refuses a whole batch. A stub node counts its runs and the threads inside it,
 * and the tests poll those atomics because execute returns before the work is done. The last test
 * measures processor time to show that idle workers sleep.
 */
#include <gtest/gtest.h>

#include "LogCapture.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GraphTestNodes.hpp"
#include "iris/GraphExecutor.hpp"

using namespace graphtest;

namespace {

class Counting : public iris::NodeInterface {
public:
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::chrono::microseconds work{0};
    bool throws = false;

    void apply() override
    {
        const int now = ++inside;
        int most = mostInside.load();
        // Raises the recorded maximum without a lock. A failed exchange reloads `most`, so the
        // loop ends once this thread has stored its value or another has stored one at least as
        // high.
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        if (work.count() > 0) std::this_thread::sleep_for(work);
        // Counted before the throw, so a failing node's runs show up too, and `inside` is back
        // down by then.
        ++runs;
        --inside;
        if (throws) throw std::runtime_error("node failed on purpose");
    }
    const std::any* getInputChannel() const override { return nullptr; }
    bool connectTo(NodeInterface&) override { return false; }
    bool disconnectFrom(NodeInterface&) override { return false; }
    bool addDestination(const std::any*) override { return false; }
    bool removeDestination(const std::any*) override { return false; }
};

// Polls for up to five seconds. The condition is tested once more at the end, so one that came
// true during the last sleep still counts.
bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace

TEST(GraphExecutor, RunsEveryQueuedNodeAndSurvivesANodeThatThrows)
{
    testsupport::LogCapture log("iris::GraphExecutor");
    iris::GraphExecutor executor(3);
    auto failing = std::make_shared<Counting>();
    failing->throws = true;
    std::vector<std::shared_ptr<iris::NodeInterface>> nodes{failing};
    std::vector<std::shared_ptr<Counting>> counters;
    for (int i = 0; i < 5; ++i) {
        counters.push_back(std::make_shared<Counting>());
        nodes.push_back(counters.back());
    }
    for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(executor.execute(nodes));

    // The run counts and log lines are read right after this, so pending() has to include nodes
    // still running and not just those waiting in the queue.
    EXPECT_TRUE(waitUntil([&] { return executor.pending() == 0; }));
    EXPECT_EQ(failing->runs.load(), 3);
    for (const auto& c : counters) EXPECT_EQ(c->runs.load(), 3);
    // Through the class's logger, once per failure.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "node failed: node failed on purpose");
    EXPECT_EQ(lines[0].priority, log4cpp::Priority::ERROR);
}

TEST(GraphExecutor, NeverRunsOneNodeOnTwoWorkersAtOnce)
{
    iris::GraphExecutor executor(4);
    auto node = std::make_shared<Counting>();
    node->work = std::chrono::microseconds(200);
    // Forty entries for one node, each taking 200 microseconds, give four workers ample chance to
    // overlap. All forty must still run: a busy node is put off, not dropped.
    const std::vector<std::shared_ptr<iris::NodeInterface>> same(40, node);
    ASSERT_TRUE(executor.execute(same));
    EXPECT_TRUE(waitUntil([&] { return node->runs.load() == 40; }));
    EXPECT_EQ(node->mostInside.load(), 1);
}

TEST(GraphExecutor, QueueIsBoundedAndQueuedNodesAreReleasedUnrunOnDestruction)
{
    auto node = std::make_shared<Counting>();
    {
        // With no workers nothing leaves the queue, so its bound of 3 can be checked exactly: 2
        // fit, 2 more would make 4 and are refused together, then 1 fills it. An empty batch is
        // accepted even when the queue is full.
        iris::GraphExecutor noWorkers(0, 3);
        EXPECT_TRUE(noWorkers.execute({node, node}));
        EXPECT_FALSE(noWorkers.execute({node, node})); // would pass the bound: nothing queued
        EXPECT_TRUE(noWorkers.execute({node}));
        EXPECT_EQ(noWorkers.pending(), 3u);
        EXPECT_TRUE(noWorkers.execute({}));
        // One reference is the local pointer and three are the queue's. The refused batch has left
        // none behind.
        EXPECT_EQ(node.use_count(), 4);
    }
    EXPECT_EQ(node->runs.load(), 0);
    EXPECT_EQ(node.use_count(), 1);
}

TEST(GraphExecutor, IdleWorkersDoNotKeepProcessorsBusy)
{
    iris::GraphExecutor executor(4);
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpuSeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
    // Four spinning workers would burn about 1.2 s of processor time here.
    EXPECT_LT(cpuSeconds, 0.15);
}
