#include "graph/EventFilterGraph.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "process/Threads.hpp"
#include "graph/ChannelHandle.hpp"
#include "iris/Scheduling.hpp"
#include "kestrum/base/Log.hpp"

namespace graph {

namespace {
log4cpp::Category& logger() { return kestrum::classLogger("graph::EventFilterGraph"); }
} // namespace

namespace detail {
// The graph's own named nodes (FilterNodes.cpp); using it here links them in
// wherever the factory is used.
bool registerFilterNodes(EventFilterNodeFactory& factory);
} // namespace detail

FilterNodeRegistration::FilterNodeRegistration(std::initializer_list<Entry> builders)
{
    auto& factory = EventFilterNodeFactory::getInstance();
    for (const auto& [name, builder] : builders) factory.registerNodeBuilder(name, builder);
}

EventFilterNodeFactory& EventFilterNodeFactory::getInstance()
{
    static EventFilterNodeFactory instance;
    static const bool catalogue = detail::registerFilterNodes(instance);
    (void)catalogue;
    return instance;
}

bool EventFilterNodeFactory::registerNodeBuilder(const std::string& name, Builder builder)
{
    std::lock_guard guard(mutex);
    auto [it, added] = builders.try_emplace(name);
    it->second = std::move(builder);
    return added;
}

std::unique_ptr<iris::NodeInterface> EventFilterNodeFactory::buildEventFilterNode(const std::string& name) const
{
    Builder builder;
    {
        std::lock_guard guard(mutex);
        const auto it = builders.find(name);
        if (it == builders.end()) return nullptr;
        builder = it->second;
    }
    return builder();
}

EventFilterGraph::~EventFilterGraph() { stop(); }

std::optional<std::uint64_t> EventFilterGraph::addFilterNode(const std::string& name)
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return std::nullopt;
    if (running.load()) return std::nullopt;
    std::shared_ptr<iris::NodeInterface> node = EventFilterNodeFactory::getInstance().buildEventFilterNode(name);
    if (!node || !iris::Graph::add(nextNodeId, std::move(node))) return std::nullopt;
    return nextNodeId++;
}

bool EventFilterGraph::add(std::uint64_t id, std::shared_ptr<iris::NodeInterface> node)
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return false;
    return !running.load() && iris::Graph::add(id, std::move(node));
}

bool EventFilterGraph::remove(std::uint64_t id)
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return false;
    return !running.load() && iris::Graph::remove(id);
}

bool EventFilterGraph::connect(std::uint64_t from, std::uint64_t to)
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return false;
    return !running.load() && iris::Graph::connect(from, to);
}

bool EventFilterGraph::disconnect(std::uint64_t from, std::uint64_t to)
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return false;
    return !running.load() && iris::Graph::disconnect(from, to);
}

bool EventFilterGraph::addDestination(std::uint64_t id, const std::any* channel)
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return false;
    return !running.load() && iris::Graph::addDestination(id, channel);
}

bool EventFilterGraph::removeDestination(std::uint64_t id, const std::any* channel)
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return false;
    return !running.load() && iris::Graph::removeDestination(id, channel);
}

bool EventFilterGraph::addDestination(std::uint64_t id, kestrum::BoxedPtr channel)
{
    return addDestination(id, nodes::detail::unboxChannelHandle(channel));
}

bool EventFilterGraph::removeDestination(std::uint64_t id, kestrum::BoxedPtr channel)
{
    return removeDestination(id, nodes::detail::unboxChannelHandle(channel));
}

std::shared_ptr<iris::NodeInterface> EventFilterGraph::getSharedNode(std::uint64_t id) const
{
    std::lock_guard guard(nodesLock);
    const auto it = nodes.find(id);
    if (it == nodes.end()) throw std::out_of_range("unordered_map::at: key not found");
    return it->second;
}

iris::NodeInterface& EventFilterGraph::getNodeOrRefuse(std::uint64_t id) const
{
    std::lock_guard guard(nodesLock);
    const auto it = nodes.find(id);
    if (it == nodes.end())
        throw std::out_of_range("The graph has no node " + std::to_string(id) +
                                " (it was removed, or never added): take the node's proxy again (get_node) from the "
                                "graph once it has the node you mean");
    return *it->second;
}

kestrum::BoxedPtr EventFilterGraph::getNodeInput(std::uint64_t id) const
{
    return nodes::detail::boxChannelHandle(getTypeErasedNodeInputChannel(id));
}

bool EventFilterGraph::leftByFork()
{
    if (forkedAway.load()) return true;
    // Made by another process and not stopped there; one stopped while this process was forked
    // from it holds the shape lock, which lockShape finds held.
    if (!threadMadeIn.inherited() || !running.load()) return false;
    letGoOfThread();
    return true;
}

// A process forked from the one that runs the graph: its thread did not come with the fork, and
// its locks may have been held by it then, its wait for work (a condition variable that would
// wait, when destroyed, for a waiter that is not there) under way. Nothing is joined or waited
// for, and the wait is never destroyed, for good.
void EventFilterGraph::letGoOfThread()
{
    // Once, by whichever of this process's threads came first: the thread is touched here only.
    if (!lettingGo.exchange(true)) {
        if (thread.joinable()) static_cast<void>(new std::thread(std::move(thread)));
        static_cast<void>(new std::shared_ptr<iris::WorkSignal>(arrivals));
        running.store(false);
    }
    forkedAway.store(true);
}

bool EventFilterGraph::lockShape(std::unique_lock<kestrum::ForkAwareMutex>& guard)
{
    if (leftByFork()) return false;
    if (!shapeMutex.lockUnlessHeldAtFork()) {
        // Held since the fork by a start or a stop, which nothing here can finish: the thread, made
        // or being joined, is let go as a running graph's is, and nobody here changes the graph.
        letGoOfThread();
        return false;
    }
    guard = std::unique_lock(shapeMutex, std::adopt_lock);
    return true;
}

bool EventFilterGraph::start()
{
    // Run again here, it would take the locks and the wait that thread may have held.
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) throw std::runtime_error(runningAtForkText);
    if (running.load()) return false;
    // A thread left over by a failed start or an earlier run is joined first.
    if (thread.joinable()) thread.join();
    running.store(true);
    watchInputs(arrivals);
    try {
        thread = threads::start([this] { loop(); });
        threadMadeIn.mark();
    } catch (...) {
        running.store(false);
        watchInputs(nullptr);
        throw;
    }
    return true;
}

bool EventFilterGraph::stop()
{
    std::unique_lock<kestrum::ForkAwareMutex> guard;
    if (!lockShape(guard)) return false;
    if (!running.load()) return false;
    running.store(false);
    arrivals->notify();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    watchInputs(nullptr);
    return true;
}

namespace {
// The graph answers only yes or no; whether it runs tells which refusal it was,
// asked after the call.
[[noreturn]] void refuse(const EventFilterGraph& graph, const char* running, const std::string& otherwise)
{
    if (graph.wasRunningAtFork()) throw std::runtime_error(changedAtForkText);
    throw std::invalid_argument(graph.isRunning() ? std::string(running) : otherwise);
}

std::string edge(std::uint64_t from, std::uint64_t to) { return std::to_string(from) + " -> " + std::to_string(to); }
} // namespace

std::uint64_t EventFilterGraph::addFilterNodeOrRefuse(const std::string& name)
{
    if (const auto id = addFilterNode(name)) return *id;
    refuse(*this, "Cannot add node while graph is running!", "Unknown type: " + kestrum::bounded(name));
}

kestrum::BoxedPtr EventFilterGraph::getNodeInputOrRefuse(std::uint64_t id) const
{
    auto boxed = getNodeInput(id);
    if (boxed.address == 0) throw std::invalid_argument("Node " + std::to_string(id) + " doesn't exist!");
    return boxed;
}

bool EventFilterGraph::connectOrRefuse(std::uint64_t from, std::uint64_t to)
{
    if (connect(from, to)) return true;
    refuse(*this, "Cannot connect nodes while graph is running!", "Cannot create connection " + edge(from, to));
}

bool EventFilterGraph::removeOrRefuse(std::uint64_t id)
{
    if (remove(id)) return true;
    refuse(*this, "Cannot remove node while graph is running!", "Cannot remove node " + std::to_string(id));
}

bool EventFilterGraph::disconnectOrRefuse(std::uint64_t from, std::uint64_t to)
{
    if (disconnect(from, to)) return true;
    refuse(*this, "Cannot disconnect nodes while graph is running!", "Cannot disconnect " + edge(from, to));
}

bool EventFilterGraph::addDestinationOrRefuse(std::uint64_t id, kestrum::BoxedPtr channel)
{
    if (addDestination(id, std::move(channel))) return true;
    refuse(*this, "Cannot add destination to node while graph is running!", "Cannot add destination!");
}

bool EventFilterGraph::removeDestinationOrRefuse(std::uint64_t id, kestrum::BoxedPtr channel)
{
    if (removeDestination(id, std::move(channel))) return true;
    refuse(*this, "Cannot remove destination to node while graph is running!", "Cannot remove destination!");
}

void EventFilterGraph::watchInputs(const std::shared_ptr<iris::WorkSignal>& signal)
{
    std::lock_guard guard(lock);
    for (const auto& [id, node] : nodes) node->watchInput(signal);
}

void EventFilterGraph::passOverNodesWithWork()
{
    std::lock_guard guard(lock);
    if (!dag.sorted()) dag.computeTopologicalSort();
    // Asked in turn, after the nodes upstream ran: what they sent is taken in this pass.
    for (const auto id : dag.order()) {
        auto& node = *nodes.at(id);
        if (node.hasWork()) node.apply();
    }
}

bool EventFilterGraph::anyNodeHasWork() const
{
    std::lock_guard guard(lock);
    for (const auto& [id, node] : nodes) {
        if (node->hasWork()) return true;
    }
    return false;
}

void EventFilterGraph::loop()
{
    // The graph's thread comes after the process's other threads, a node's calls among them.
    iris::yieldToCalls();
    std::size_t failures = 0;
    int fruitless = 0;
    while (running.load()) {
        const auto before = arrivals->count();
        bool failed = false;
        try {
            passOverNodesWithWork();
        } catch (const std::exception& e) {
            // A failing node must not end the process; the first failure of a run is
            // reported, the rest are counted.
            failed = true;
            if (failures++ == 0) logger().error("a node failed: %s", e.what());
        } catch (...) {
            failed = true;
            if (failures++ == 0) logger().error("a node failed");
        }
        // The count is read before the nodes are asked: a value that arrives after
        // they answered changes it, and the wait below returns at once.
        const auto seen = arrivals->count();
        if (!running.load()) break;
        if (!anyNodeHasWork()) {
            fruitless = 0;
            arrivals->waitWhile(seen);
        } else if (failed || (seen == before && ++fruitless >= passesWithoutArrivals)) {
            // Work that passes do not take (a node that keeps failing, or one that
            // leaves its input queued): go on at a walking pace.
            arrivals->waitWhile(seen, minPassInterval);
        } else if (seen != before) {
            fruitless = 0;
        }
    }
    if (failures > 1) logger().error("%zu failed passes", failures);
}

} // namespace graph
