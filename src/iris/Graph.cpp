/*
 * Keeps the node table, the DAG of edges and a flat list of nodes for an executor in step. A
 * change takes `lock` and then, for the table itself, nodesLock, in that order; lookups take
 * nodesLock alone. Changes to nodes or edges mark the list stale, and the next compute(executor)
 * rebuilds it in DAG order, while compute() runs the nodes straight from the DAG.
 */
#include "iris/Graph.hpp"

#include <mutex>
#include <stdexcept>

#include "iris/GraphExecutor.hpp"

namespace iris {

void Graph::compute()
{
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    if (!dag.sorted()) dag.computeTopologicalSort();
    for (const auto id : dag.order()) nodes.at(id)->apply();
}

void Graph::compute(GraphExecutor& executor)
{
    validateExecutorCache();
    // The cache may be rebuilt by another thread: hand it over under the lock.
    std::lock_guard guard(lock);
    executor.execute(executorCache);
}

void Graph::validateExecutorCache()
{
    if (executorCacheValid.load()) return;
    std::lock_guard guard(lock);
    executorCache.clear();
    if (!dag.sorted()) dag.computeTopologicalSort();
    for (const auto id : dag.order()) executorCache.push_back(nodes.at(id));
    // Set while `lock` is still held: changes clear the flag under the same lock, so none can fall
    // between the rebuild and this store and be lost.
    executorCacheValid.store(true);
}

NodeInterface& Graph::getNode(std::uint64_t id) const
{
    std::lock_guard guard(nodesLock);
    const auto it = nodes.find(id);
    if (it == nodes.end()) throw std::out_of_range("unordered_map::at: key not found");
    return *it->second;
}

bool Graph::add(std::uint64_t id, std::shared_ptr<NodeInterface> node)
{
    if (!node || hasNode(id)) return false;
    std::lock_guard guard(lock);
    executorCacheValid.store(false);
    {
        std::lock_guard map(nodesLock);
        // hasNode() ran before `lock` was taken, so another thread may have added the id since;
        // emplace() decides.
        if (!nodes.emplace(id, std::move(node)).second) return false;
    }
    return dag.addNode(id);
}

bool Graph::remove(std::uint64_t id)
{
    std::shared_ptr<NodeInterface> removed;
    std::lock_guard guard(lock);
    executorCacheValid.store(false);
    {
        std::lock_guard map(nodesLock);
        const auto it = nodes.find(id);
        if (it == nodes.end()) return false;
        // Released after the locks: the node's destructor may take its time.
        removed = std::move(it->second);
        nodes.erase(it);
    }
    return dag.removeNode(id);
}

bool Graph::hasNode(std::uint64_t id) const
{
    // The node table changes only under both locks, so nodesLock alone is enough to read
    // it; the DAG changes under `lock` alone, which the callers that go on to it take.
    std::lock_guard guard(nodesLock);
    return nodes.contains(id);
}

bool Graph::connect(std::uint64_t from, std::uint64_t to)
{
    if (!hasNode(from) || !hasNode(to)) return false;
    std::lock_guard guard(lock);
    // Connecting a pair again passes addEdge(), but connectTo() returns false in a node that
    // already lists the channel, as FilterInterface does. Only an edge new in this call is then
    // taken back.
    const bool existed = dag.hasEdge(from, to);
    // Also false when either node was removed since the check above, so at() below finds both.
    if (!dag.addEdge(from, to)) return false;
    if (!nodes.at(from)->connectTo(*nodes.at(to))) {
        if (!existed) dag.removeEdge(from, to);
        return false;
    }
    executorCacheValid.store(false);
    return true;
}

bool Graph::disconnect(std::uint64_t from, std::uint64_t to)
{
    if (!hasNode(from) || !hasNode(to)) return false;
    std::lock_guard guard(lock);
    if (!dag.hasEdge(from, to)) return false;
    executorCacheValid.store(false);
    // Unwired before the edge goes: if the node refuses, the edge stays on record.
    if (!nodes.at(from)->disconnectFrom(*nodes.at(to))) return false;
    return dag.removeEdge(from, to);
}

std::shared_ptr<NodeInterface> Graph::findNode(std::uint64_t id) const
{
    std::lock_guard guard(nodesLock);
    const auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : it->second;
}

bool Graph::addDestination(std::uint64_t id, const std::any* channel)
{
    // The shared hold keeps the node alive through the call although `lock` is not taken, so
    // wiring does not wait for a pass.
    const auto node = findNode(id);
    return node && node->addDestination(channel);
}

bool Graph::removeDestination(std::uint64_t id, const std::any* channel)
{
    const auto node = findNode(id);
    return node && node->removeDestination(channel);
}

const std::any* Graph::getTypeErasedNodeInputChannel(std::uint64_t id) const
{
    const auto node = findNode(id);
    return node ? node->getInputChannel() : nullptr;
}

} // namespace iris
