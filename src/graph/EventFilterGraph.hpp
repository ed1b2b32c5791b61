#pragma once
// A graph built from node names and run on a thread of its own. While the
// thread runs, the graph's shape is frozen: every call that would change nodes,
// edges or destinations is refused.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "iris/Channel.hpp"
#include "iris/Graph.hpp"
#include "iris/NodeInterface.hpp"
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/Meta.hpp"

namespace graph {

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

    // The node's input handle, boxed; a null address for an absent id.
    kestrum::BoxedPtr getNodeInput(std::uint64_t id) const;

    bool start();
    bool stop();
    bool isRunning() const { return running.load(); }

private:
    void loop();
    void passOverNodesWithWork();
    bool anyNodeHasWork() const;
    void watchInputs(const std::shared_ptr<iris::WorkSignal>& signal);

    // Orders start and stop against the calls that change the graph.
    std::mutex shapeMutex;
    std::uint64_t nextNodeId = 0;
    std::atomic<bool> running{false};
    std::thread thread;
    const std::shared_ptr<iris::WorkSignal> arrivals = std::make_shared<iris::WorkSignal>();
};

} // namespace graph

KESTRUM_MEMBERS(graph::EventFilterGraph, "graph::EventFilterGraph", (), (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(
    graph::EventFilterGraph, KESTRUM_FUNCTION(addFilterNode), KESTRUM_FUNCTION(getNodeInput),
    KESTRUM_FUNCTION(connect), KESTRUM_FUNCTION(remove), KESTRUM_FUNCTION(disconnect),
    ::kestrum::memberFunction("addDestination",
                              static_cast<bool (Self::*)(std::uint64_t, kestrum::BoxedPtr)>(&Self::addDestination)),
    ::kestrum::memberFunction("removeDestination",
                              static_cast<bool (Self::*)(std::uint64_t, kestrum::BoxedPtr)>(&Self::removeDestination)),
    KESTRUM_FUNCTION(getNode), KESTRUM_FUNCTION(hasNode), KESTRUM_FUNCTION(start), KESTRUM_FUNCTION(stop));
