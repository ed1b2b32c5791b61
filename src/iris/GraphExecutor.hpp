#pragma once
// A pool of workers that run the apply() of nodes handed to it. The nodes of
// one call run concurrently, in no set order; a node is never run by two
// workers at once: a node queued again before its last run ended is run again
// by the worker that runs it, once that run ends. Idle workers sleep on the
// queue until work or the end comes.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "channel/Channel.hpp"
#include "iris/NodeInterface.hpp"

namespace iris {

class GraphExecutor {
public:
    // Nodes queued and not yet run beyond this are refused, so a pool that
    // cannot keep up (or has no workers) does not collect work without bound.
    static constexpr std::size_t defaultMaxPending = 4096;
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
    // The nodes being run, each with the number of runs queued for it meanwhile.
    std::unordered_map<NodeInterface*, std::size_t> busy_;
};

} // namespace iris
