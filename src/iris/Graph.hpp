#pragma once
// The nodes of one event graph under ids chosen by the caller. An edge always
// wires the upstream node's output into the downstream node's input, and nodes
// run in an order where every node comes after the nodes that feed it.
#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "iris/DAG.hpp"
#include "iris/NodeInterface.hpp"

namespace iris {

class GraphExecutor;

class Graph {
public:
    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    virtual ~Graph() = default;

    // One pass over all nodes on the calling thread; returns at once when
    // another pass or a change of the graph holds the lock.
    virtual void compute();
    // Queues the nodes, in order, on the executor and returns without waiting.
    virtual void compute(GraphExecutor& executor);

    // Throws std::out_of_range for an unknown id.
    virtual NodeInterface& getNode(std::uint64_t id) const;
    // False, and the node is dropped, when the id is taken or the node is null.
    virtual bool add(std::uint64_t id, std::shared_ptr<NodeInterface> node);
    virtual bool remove(std::uint64_t id);
    virtual bool hasNode(std::uint64_t id) const;
    virtual bool connect(std::uint64_t from, std::uint64_t to);
    virtual bool disconnect(std::uint64_t from, std::uint64_t to);
    // Wires a channel from outside the graph: no edge is recorded.
    virtual bool addDestination(std::uint64_t id, const std::any* channel);
    virtual bool removeDestination(std::uint64_t id, const std::any* channel);
    // Null for an unknown id.
    virtual const std::any* getTypeErasedNodeInputChannel(std::uint64_t id) const;

    void validateExecutorCache();

protected:
    // The node under that id, shared so it outlives a concurrent remove; null when absent.
    std::shared_ptr<NodeInterface> findNode(std::uint64_t id) const;

    // Held by a pass and by a change of the graph. A waiter sleeps: a pass may take
    // milliseconds, on a thread that yields to calls.
    mutable std::mutex lock;
    // Held by a change while it alters `nodes`, and by a lookup of a node: a call that
    // looks a node up never waits for a pass.
    mutable std::mutex nodesLock;
    std::unordered_map<std::uint64_t, std::shared_ptr<NodeInterface>> nodes;
    detail::DAG<std::uint64_t> dag;
    std::atomic<bool> executorCacheValid{false};
    std::vector<std::shared_ptr<NodeInterface>> executorCache;
};

} // namespace iris
