#pragma once
// A pool of workers that run the apply() of nodes handed to it. The nodes of
// one call run concurrently, in no set order; a node is never run by two
// workers at once, so a node queued again before its last run ended waits.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "channel/Channel.hpp"
#include "iris/NodeInterface.hpp"

namespace iris {

class GraphExecutor {
public:
    // Nodes queued and not yet run beyond this are refused, so a pool that
    // cannot keep up (or has no workers) does not collect work without bound.
    static constexpr std::size_t defaultMaxPending = 4096;
    // How long an idle worker waits for work before it looks at its flag again.
    static constexpr std::chrono::microseconds idleWait{1000};

    explicit GraphExecutor(std::size_t threads, std::size_t maxPending = defaultMaxPending);
    GraphExecutor(const GraphExecutor&) = delete;
    GraphExecutor& operator=(const GraphExecutor&) = delete;
    // Stops and joins the workers; nodes still queued are released without being run.
    ~GraphExecutor();

    // Queues every node in order and returns at once; false, and nothing queued,
    // when the nodes do not fit or the queue refused them.
    bool execute(const std::vector<std::shared_ptr<NodeInterface>>& nodes);

    std::size_t pending() const { return pending_.load(); }

private:
    void task();
    void run(const std::shared_ptr<NodeInterface>& node);

    Channel<std::shared_ptr<NodeInterface>> queue;
    std::vector<std::thread> workers;
    std::atomic<bool> running{false};

    std::size_t maxPending_;
    std::atomic<std::size_t> pending_{0};
    std::mutex busyMutex_;
    std::unordered_set<NodeInterface*> busy_;
};

} // namespace iris
