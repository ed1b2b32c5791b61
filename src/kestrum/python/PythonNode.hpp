#pragma once
// The interpreter's one client node. It mirrors the stores of other nodes into
// submodules of the module, one proxy per element, and keeps them current from the
// stores' content-update and store-closed notices, which arrive on its dispatcher
// thread.
//
// Lifetime: when the node goes (replaced by another setup_local_node, or at interpreter
// exit through an exit hook), the submodules it bound leave the module (at exit, only
// once a node is set up again), their is_open answers False, and proxies still held
// raise RuntimeError on use: they hold the node's channel weakly (at exit, NodeExited
// on threads other than the exiting one). When the connection to the server breaks, every mirrored store
// is closed (is_open answers False) and waiting calls raise; so do later calls through
// its proxies, also once the server answers again (it no longer tells this node of its
// changes): the store is mirrored again by close_remote_node and open_remote_node.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "kestrum/KestrumNode.hpp"
#include "kestrum/LineLimit.hpp"
#include "kestrum/Messages.hpp"

namespace kestrum::python {

class PythonNode : public ClientNode {
public:
    // sender: where the server's PULL socket listens; requests: where its PUB socket
    // publishes. Errors of the sockets propagate.
    PythonNode(const std::string& senderEndpoint, const std::string& requestsEndpoint, std::uint64_t nodeId,
               pybind11::handle module);
    // Call with the interpreter lock held (or after the interpreter has ended).
    ~PythonNode() override;

    // These three need the interpreter lock. openRemoteNode releases it while it waits
    // for the store's content (at most the content-request deadline). A store whose open
    // fails, and one whose submodule is closed, are told that this node stops observing
    // them; closing ends the calls still waiting on that store.
    void openRemoteNode(std::uint64_t storeId, const std::string& name);
    void closeRemoteNode(const std::string& name);
    // Applies one content update; an element that cannot be applied is logged and skipped.
    void updateRemoteElements(const std::vector<ElementDescription>& elements);
    // Raises for a store whose submodule is bound but no longer open. Needs the lock.
    void refuseClosedMirror(std::uint64_t storeId);
    // Removes the submodules that the node closed at exit left in the module. Needs the lock.
    static void removeSubmodulesLeftAtExit(pybind11::handle module);

private:
    // Ids of the stores that are open; shared with the is_open functions, which outlive
    // the node.
    struct OpenStores {
        std::mutex mutex;
        std::unordered_set<std::uint64_t> ids;
        bool contains(std::uint64_t id);
        void add(std::uint64_t id);
        void erase(std::uint64_t id);
        void clear();
    };

    // Names as bound: elements may replace a submodule's own __name__.
    struct BoundSubmodule {
        pybind11::object module;
        std::string name;
        std::string fullName;
    };

    std::vector<ElementDescription> requestContent(std::uint64_t storeId);
    void checkOpenable(std::uint64_t storeId, const std::string& name) const;
    void removeBoundSubmodules();
    static void removeSubmodule(pybind11::handle module, const BoundSubmodule& bound);
    static std::vector<BoundSubmodule>& leftAtExit();

    pybind11::handle module_;
    std::unordered_map<std::uint64_t, BoundSubmodule> boundSubmodules_;
    // Stores whose content is awaited: updates that arrive meanwhile are applied after it.
    std::unordered_map<std::uint64_t, std::vector<ElementDescription>> pendingUpdates_;
    std::shared_ptr<OpenStores> openStores_ = std::make_shared<OpenStores>();
    std::atomic<bool> closing_{false};
    // Content updates come from the server: their refusals are limited.
    LineLimit unappliedLines_;
};

// Holds the interpreter's node. Callers keep the node they got for the length of their
// call, so a node replaced meanwhile goes only when they are done with it.
class PythonNodeSingleton {
public:
    // Throws std::runtime_error when no node was set up.
    static std::shared_ptr<PythonNode> getInstance();
    // Puts node in place and returns the previous one.
    static std::shared_ptr<PythonNode> exchange(std::shared_ptr<PythonNode> node);
};

// Defines setup_local_node, open_remote_node and close_remote_node on the module and
// closes the node from an exit hook while the interpreter still runs.
void bindNodeFunctions(pybind11::module_& module);

} // namespace kestrum::python
