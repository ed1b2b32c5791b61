#pragma once
// The interpreter's one client node. It mirrors the stores of other nodes into
// submodules of the module, one proxy per element, and keeps them current from the
// stores' content-update and store-closed notices, which arrive on its dispatcher
// thread.
//
// Lifetime: when the node goes (replaced by another setup_local_node, or at the very end of the
// program, after the interpreter has finalized: kestrum/python/CallGate.hpp), the submodules it
// bound leave the module, their is_open answers False, and proxies still held raise on use: they
// hold the node's channel weakly. When the connection to the server breaks, every mirrored store is
// closed (is_open answers False), waiting calls raise and so do calls made meanwhile. When it is
// back, the node asks each closed store for its content again (the server told it nothing
// meanwhile, and it may be another server): calls made meanwhile wait for it, and once the content
// has come and the submodule holds what the store holds, the mirror follows the store again
// (is_open answers True) and they go out. Nothing that failed is sent again. A mirror whose content
// does not come stays closed, its calls refused, until close_remote_node and open_remote_node mirror
// it again. A mirror the program closed (close_remote_node) drives nothing: its proxies raise
// ConnectionLostError until the store is mirrored again.
//
// A proxy knows the element it was made for by the name and type that the mirror's content
// gave it (remote::Origin). Each content the mirror takes in has an epoch of its own, the node's
// (Dispatcher::newEpoch): the epoch of the server the mirror follows. A proxy made in an earlier
// one than the mirror holds is looked up in the mirror by that name before it sends: an element
// of that name and type at the same object reference is the same element, and anything else (a
// server started again with other content) raises, and says to take the proxy from the mirror
// again. A proxy reached through hops (g.get_node(0)) knows the epoch it was taken in
// (remote::Hops): what its hops lead to is what it was taken for only while the mirror follows
// that content, and otherwise it raises, and says to take it again. The check (reach) runs with
// the interpreter lock held, and the call is sent before the lock is let go, with the epoch of the
// check: a send that a loss of the connection overtook fails as lost.
//
// In a process forked after the node was set up, the node is the parent's (process/Forks.hpp): it
// is let go without being closed, its mirrors answer is_open False, and calls through its proxies,
// open_remote_node and close_remote_node raise RuntimeError saying so; setup_local_node gives the
// process a node of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "process/Forks.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/base/LineLimit.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/remote/Element.hpp"

namespace kestrum::python {

class PythonNode : public ClientNode {
public:
    // sender: where the server's PULL socket listens; requests: where its PUB socket
    // publishes. Errors of the sockets propagate. `calls`: the call numbers of the node this one
    // replaces under its id in this process, to go on with (null: drawn anew).
    PythonNode(const std::string& senderEndpoint, const std::string& requestsEndpoint, std::uint64_t nodeId,
               pybind11::handle module, std::shared_ptr<CallNumbers> calls = nullptr);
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
    // Raises unless a call through the proxy reaches the element it was made for (see above);
    // true, when the proxy's store's content is being asked for again (the connection is back):
    // the call then waits for it (awaitContentAgain) and asks again. `epoch` is set to the epoch to
    // send in, that of what it found. Needs the lock (gate::enter).
    bool reach(const remote::Element& proxy, std::uint64_t& epoch);
    // Waits, without the interpreter lock, for one slice of a wait or until the content of the
    // store asked for again has come or its round has ended. Needs the lock.
    void awaitContentAgain(std::uint64_t storeId);
    // The node waits for its first connection to a server: none has answered at its endpoints yet.
    bool awaitsFirstConnection();
    // The epoch of the mirror's content in which the proxy's element is found now as it was known,
    // and from then on counts as found; where the mirror does not follow its store now, or holds
    // another element there, the epoch it was last found in (0 for a proxy without origin). Needs
    // the lock.
    std::uint64_t foundNow(const remote::Element& proxy);
    // The program's very end, after the interpreter has finalized: the interpreter's node is closed
    // without touching Python, and let go of unclosed where its dispatcher's thread was entering
    // the interpreter then (it would never come back to be joined).
    static void closeAtTheEnd() noexcept;

private:
    // What holds of each mirrored store; shared with the is_open functions, which outlive the
    // node, and changed on the dispatcher thread without the interpreter lock.
    class Mirrors {
    public:
        // What a call through a store's proxies finds: no mirror bound, a mirror open with the
        // content of `epoch`, one whose content is asked for again, or a closed one.
        enum class Calls { unbound, go, wait, refused };
        struct State {
            Calls calls = Calls::unbound;
            std::uint64_t epoch = 0;
        };
        State state(std::uint64_t id);
        bool isOpen(std::uint64_t id);
        // The epoch of the content the mirror holds; 0 for none.
        std::uint64_t content(std::uint64_t id);
        // Open with content that a request sent in `epoch` brought; false, and nothing bound, where a
        // loss of the connection came after it (the content is that of a server that may have gone).
        bool bind(std::uint64_t id, std::uint64_t epoch, const Dispatcher& dispatcher);
        void unbind(std::uint64_t id);
        // The program closed it (close_remote_node): its proxies send nothing until it is bound again.
        void closedByProgram(std::uint64_t id);
        bool wasClosedByProgram(std::uint64_t id);
        // Its store closed (its notice came), or the connection was lost (all of them).
        void closed(std::uint64_t id);
        void lost();
        // The connection is back: each closed mirror is asked for again, in a round of its own,
        // until `giveUpAt` at most.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> askAgain(std::chrono::steady_clock::time_point giveUpAt);
        // Whether that round is still the one asking (no loss, close or unbinding since).
        bool asking(std::uint64_t id, std::uint64_t round);
        // The round's content, of `epoch`, is in place: open. The round ends without the content: closed.
        void opened(std::uint64_t id, std::uint64_t round, std::uint64_t epoch);
        void gaveUp(std::uint64_t id, std::uint64_t round);
        // Waits until store id's content is not asked for again any more, or until `until`.
        void awaitAsked(std::uint64_t id, std::chrono::steady_clock::time_point until);

    private:
        struct Round {
            std::uint64_t number = 0;
            std::chrono::steady_clock::time_point giveUpAt;
        };
        std::mutex mutex_;
        std::condition_variable changed_;
        std::unordered_set<std::uint64_t> bound_;
        std::unordered_set<std::uint64_t> open_;
        std::unordered_map<std::uint64_t, Round> asked_;
        std::unordered_map<std::uint64_t, std::uint64_t> content_;
        std::unordered_set<std::uint64_t> closedByProgram_;
        std::uint64_t rounds_ = 0;
    };

    // Names as bound: elements may replace a submodule's own __name__. The elements it mirrors,
    // by name, as their descriptions said.
    struct BoundSubmodule {
        pybind11::object module;
        std::string name;
        std::string fullName;
        std::unordered_map<std::string, ElementDescription> elements;
    };

    // A store's content, and the epoch of the request that brought it.
    struct Content {
        std::vector<ElementDescription> elements;
        std::uint64_t epoch = 0;
    };
    Content requestContent(std::uint64_t storeId);
    // One try of openRemoteNode; false, nothing bound, where the content came from a server that
    // the connection was lost to before the mirror could follow it.
    bool mirrorStore(std::uint64_t storeId, const std::string& name);
    // Whether the store's mirror holds the proxy's element as the origin knew it.
    bool holdsAsKnown(const StoreRef& ref, const remote::Origin& origin) const;
    void checkOpenable(std::uint64_t storeId, const std::string& name) const;
    void removeBoundSubmodules();
    // One request of a round of asking a closed mirror's store for its content again, waiting
    // `wait` for the answer; on the dispatcher thread.
    void askAgain(std::uint64_t storeId, std::uint64_t round, std::chrono::milliseconds wait,
                  std::chrono::steady_clock::time_point giveUpAt);
    // The content of a round came: the submodule is made to hold what the store holds. On the
    // dispatcher thread, which takes the interpreter lock for it.
    void followAgain(std::uint64_t storeId, std::uint64_t round, std::stringstream& answer);
    void bindElement(pybind11::module_& submodule, std::uint64_t storeId, const ElementDescription& element,
                     std::uint64_t epoch);
    static void removeSubmodule(pybind11::handle module, const BoundSubmodule& bound);
    // Lets go of the Python objects it holds without the interpreter.
    void releaseWithoutInterpreter() noexcept;

    pybind11::handle module_;
    std::unordered_map<std::uint64_t, BoundSubmodule> boundSubmodules_;
    // Stores whose content is awaited: updates that arrive meanwhile are applied after it.
    std::unordered_map<std::uint64_t, std::vector<ElementDescription>> pendingUpdates_;
    std::shared_ptr<Mirrors> mirrors_ = std::make_shared<Mirrors>();
    std::atomic<bool> closing_{false};
    // The dispatcher's thread is entering the interpreter, or inside it (a content update).
    std::atomic<int> inPython_{0};
    // Content updates come from the server: their refusals are limited.
    LineLimit unappliedLines_;
};

// The interpreter's node, or null; needs the interpreter lock, and is valid while it is held.
PythonNode* currentNode();

// Holds the interpreter's node. Callers keep the node they got for the length of their
// call, so a node replaced meanwhile goes only when they are done with it.
class PythonNodeSingleton {
public:
    // Throws std::runtime_error when no node was set up.
    static std::shared_ptr<PythonNode> getInstance();
    // Puts node in place and returns the previous one.
    static std::shared_ptr<PythonNode> exchange(std::shared_ptr<PythonNode> node);
};

// Defines setup_local_node, open_remote_node and close_remote_node on the module, and watches the
// program's end (gate::watchTheProgramsEnd).
void bindNodeFunctions(pybind11::module_& module);

} // namespace kestrum::python
