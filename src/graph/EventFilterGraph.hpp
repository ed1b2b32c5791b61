#pragma once
// A graph built from node names and run on a thread of its own. While the
// thread runs, the graph's shape is frozen: every call that would change nodes,
// edges or destinations is refused.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "channel/Channel.hpp"
#include "iris/Graph.hpp"
#include "iris/NodeInterface.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "process/Forks.hpp"
#include "kestrum/meta/Meta.hpp"
#include "process/Epoch.hpp"

namespace graph {

// What starting a graph raises in a process forked while its thread ran it.
inline constexpr const char* runningAtForkText = kestrum::heldAtFork::graphStart;
// What changing it raises there: a change takes the locks that thread may have held.
inline constexpr const char* changedAtForkText = kestrum::heldAtFork::graphChange;

// The process-wide catalogue of node builders, by name.
class EventFilterNodeFactory {
public:
    using Builder = std::function<std::unique_ptr<iris::NodeInterface>()>;

    static EventFilterNodeFactory& getInstance();

    // True when the name was new; a known name gets the new builder and answers false.
    bool registerNodeBuilder(const std::string& name, Builder builder);

    // Null for a name that is not registered.
    std::unique_ptr<iris::NodeInterface> buildEventFilterNode(const std::string& name) const;

private:
    EventFilterNodeFactory() = default;

    mutable std::mutex mutex;
    std::unordered_map<std::string, Builder> builders;
};

// Files named node builders when the program starts. The graph files its own; a
// family files those of its directory with one of these, defined in its own .cpp
// and declared in its header with GRAPH_LINK_FILTER_NODES, so that a program using
// the family's types also links its builders in.
class FilterNodeRegistration {
public:
    using Entry = std::pair<const char*, EventFilterNodeFactory::Builder>;
    FilterNodeRegistration(std::initializer_list<Entry> builders);
};

// The running graph applies the nodes that have work, in order, while one of
// them has, and otherwise sleeps until a value reaches one of their inputs: an
// idle graph costs nothing, and an idle node neither holds up a pass nor sends
// empty batches. compute() still applies every node once.
class EventFilterGraph : public iris::Graph {
public:
    // The pause after a failed pass, and between passes while a node claims work
    // that no pass takes, so that neither keeps a processor busy.
    static constexpr std::chrono::microseconds minPassInterval{1000};
    // Passes in a row that may find work with nothing new arriving before the
    // graph slows down to minPassInterval.
    static constexpr int passesWithoutArrivals = 8;

    EventFilterGraph() = default;
    ~EventFilterGraph() override;

    // The new node's id (0, 1, 2 ... in order of additions); empty for an unknown
    // name or while running.
    std::optional<std::uint64_t> addFilterNode(const std::string& name);

    // Refused while running: a node added then would not be watched for input.
    bool add(std::uint64_t id, std::shared_ptr<iris::NodeInterface> node) override;
    bool remove(std::uint64_t id) override;
    bool connect(std::uint64_t from, std::uint64_t to) override;
    bool disconnect(std::uint64_t from, std::uint64_t to) override;
    bool addDestination(std::uint64_t id, const std::any* channel) override;
    bool removeDestination(std::uint64_t id, const std::any* channel) override;
    // A handle boxed in another process, of another type, or stale is refused.
    bool addDestination(std::uint64_t id, kestrum::BoxedPtr channel);
    bool removeDestination(std::uint64_t id, kestrum::BoxedPtr channel);

    // The node itself, shared; std::out_of_range for an unknown id.
    std::shared_ptr<iris::NodeInterface> getSharedNode(std::uint64_t id) const;
    // The node as proxies reach it, through one more hop run again for every call: for an id the
    // graph does not have (a node removed since the proxy was taken; ids are never given twice),
    // std::out_of_range naming it.
    iris::NodeInterface& getNodeOrRefuse(std::uint64_t id) const;

    // The node's input handle, boxed; a null address for an absent id.
    kestrum::BoxedPtr getNodeInput(std::uint64_t id) const;

    bool start();
    bool stop();
    bool isRunning() const { return running.load(); }
    // Whether it ran (or was being started or stopped) when this process was forked from the one
    // that ran it; known once a call of this process asked.
    bool wasRunningAtFork() const { return forkedAway.load(); }

    // The forms that Python and remote callers reach: a refusal raises
    // std::invalid_argument with its reason instead of answering empty or false.
    std::uint64_t addFilterNodeOrRefuse(const std::string& name);
    kestrum::BoxedPtr getNodeInputOrRefuse(std::uint64_t id) const;
    bool connectOrRefuse(std::uint64_t from, std::uint64_t to);
    bool removeOrRefuse(std::uint64_t id);
    bool disconnectOrRefuse(std::uint64_t from, std::uint64_t to);
    bool addDestinationOrRefuse(std::uint64_t id, kestrum::BoxedPtr channel);
    bool removeDestinationOrRefuse(std::uint64_t id, kestrum::BoxedPtr channel);

private:
    // In a process forked from the one whose thread runs the graph, lets that thread go unjoined;
    // true there from then on.
    bool leftByFork();
    // Takes the shape lock; false, taking nothing, where that is left by the fork or the lock was
    // held then (a start or stop of the process this one was forked from under way).
    bool lockShape(std::unique_lock<kestrum::ForkAwareMutex>& guard);
    void letGoOfThread();
    void loop();
    void passOverNodesWithWork();
    bool anyNodeHasWork() const;
    void watchInputs(const std::shared_ptr<iris::WorkSignal>& signal);

    // Orders start and stop against the calls that change the graph.
    kestrum::ForkAwareMutex shapeMutex{changedAtForkText};
    std::uint64_t nextNodeId = 0;
    std::atomic<bool> running{false};
    std::thread thread;
    // The process that made the thread; whether it ran the graph when this process was forked
    // from it. Read without the lock by every change, before any lock.
    process::Stamp threadMadeIn;
    std::atomic<bool> forkedAway{false};
    std::atomic<bool> lettingGo{false};
    const std::shared_ptr<iris::WorkSignal> arrivals = std::make_shared<iris::WorkSignal>();
};

} // namespace graph

// Declares a family's registration and keeps it in every program that includes the
// declaration (a static archive would otherwise leave its object out).
#define GRAPH_LINK_FILTER_NODES(NAME)                                                \
    extern const ::graph::FilterNodeRegistration NAME;                               \
    [[gnu::used]] static const void* const NAME##Linked = &NAME

// getNode leads proxies to the node (one more hop); Python gets the node shared, valid
// after it leaves the graph or the graph is gone. stop joins the graph's thread without the interpreter lock.
KESTRUM_METHODS(graph::EventFilterGraph, "graph::EventFilterGraph",
                (kestrum::Constructor<>{}.documented("An empty graph, stopped: add_filter_node, connect, start.")),
                KESTRUM_NAMED_FUNCTION("addFilterNode", addFilterNodeOrRefuse, "name")
                    .documented("Adds a node of this name (see the named nodes of the streams page) to the stopped "
                                "graph; answers its id. ValueError for a name of none, or while the graph runs."),
                KESTRUM_NAMED_FUNCTION("getNodeInput", getNodeInputOrRefuse, "node_id")
                    .documented("The input of the graph's node node_id, a handle to pass to a source's "
                                "add_destination."),
                KESTRUM_NAMED_FUNCTION("connect", connectOrRefuse, "from_id", "to_id")
                    .documented("Sends what node from_id puts out into node to_id; ValueError where the graph "
                                "cannot."),
                KESTRUM_NAMED_FUNCTION("remove", removeOrRefuse, "node_id"),
                KESTRUM_NAMED_FUNCTION("disconnect", disconnectOrRefuse, "from_id", "to_id"),
                KESTRUM_NAMED_FUNCTION("addDestination", addDestinationOrRefuse, "node_id", "channel")
                    .documented("Sends what node node_id puts out, from now on, also into channel (an input handle)."),
                KESTRUM_NAMED_FUNCTION("removeDestination", removeDestinationOrRefuse, "node_id", "channel"),
                KESTRUM_FUNCTION_WITH_LOCAL_FORM("getNode", getNodeOrRefuse, getSharedNode, "node_id")
                    .documented("The graph's node node_id itself, to call its own methods (set_roi, get_count, ...)."),
                KESTRUM_FUNCTION(hasNode, "node_id"),
                KESTRUM_FUNCTION(start)
                    .documented("Starts the graph's thread; False when it runs already."),
                KESTRUM_WAITING_FUNCTION(stop)
                    .documented("Stops the graph's thread and waits for it; False when it was not running."));
