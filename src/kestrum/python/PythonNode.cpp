#include "kestrum/python/PythonNode.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <algorithm>
#include <future>
#include <thread>

#include "process/Forks.hpp"
#include "kestrum/base/Log.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/python/CallGate.hpp"
#include "kestrum/python/Remote.hpp"
#include "kestrum/python/StandardOutput.hpp"
#include "kestrum/remote/Deadlines.hpp"
#include "kestrum/remote/StoreContent.hpp"

namespace py = pybind11;

namespace kestrum::python {

namespace {
log4cpp::Category& logger() { return classLogger("kestrum::python::PythonNode"); }

// A content request sent before our subscription has reached the server is answered
// into the void; it is sent again at this interval until the deadline.
constexpr auto contentRetry = std::chrono::milliseconds(100);

// How long past its round's time a call waits for a mirror's content asked for again.
constexpr auto roundMargin = std::chrono::milliseconds(500);

// What a call still waiting on a store raises when its submodule is closed.
constexpr const char* closedStoreText = "The remote store was closed before the answer came";

// Another process names the elements. A name that Python gives a meaning (__name__,
// __getattr__, ...) or that the submodule holds for something other than an element
// proxy (is_open) is not mirrored: binding or removing it would break the submodule.
bool mirrorable(const py::module_& submodule, const ElementDescription& element)
{
    const std::string& name = element.name;
    const bool special = name.size() > 4 && name.rfind("__", 0) == 0 && name.compare(name.size() - 2, 2, "__") == 0;
    const bool taken = !special && py::hasattr(submodule, name.c_str()) &&
                       !py::hasattr(submodule.attr(name.c_str()), "__kestrum_proxy_object__");
    if (!special && !taken) return true;
    logger().warn("Element \"" + bounded(name) + "\" of store " + std::to_string(element.ref.storeId) +
                  " not mirrored: its name would replace " +
                  (special ? "a special Python name" : "an attribute of the submodule's own"));
    return false;
}

void removeFromModuleTable(const std::string& fullName, const py::object& submodule)
{
    py::dict modules = py::module_::import("sys").attr("modules");
    const py::str key(fullName);
    if (modules.contains(key) && py::object(modules[key]).is(submodule)) PyDict_DelItem(modules.ptr(), key.ptr());
}
} // namespace

PythonNode::Mirrors::State PythonNode::Mirrors::state(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    State state;
    if (bound_.count(id) == 0) return state;
    if (open_.count(id) != 0) {
        state.calls = Calls::go;
        const Taken taken = content_[id];
        state.epoch = taken.epoch;
        state.server = taken.server;
    } else {
        state.calls = asked_.count(id) != 0 ? Calls::wait : Calls::refused;
    }
    return state;
}
bool PythonNode::Mirrors::isOpen(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    return open_.count(id) != 0;
}
PythonNode::Mirrors::Taken PythonNode::Mirrors::content(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    const auto it = content_.find(id);
    return it == content_.end() ? Taken{} : it->second;
}
bool PythonNode::Mirrors::bind(std::uint64_t id, Taken taken, const Dispatcher& dispatcher)
{
    std::lock_guard lock(mutex_);
    // Under the lock that a loss's callback takes to close the mirrors, once the loss has its epoch.
    if (dispatcher.lostSince(taken.epoch)) return false;
    closedByProgram_.erase(id);
    bound_.insert(id);
    open_.insert(id);
    content_[id] = taken;
    return true;
}
void PythonNode::Mirrors::unbind(std::uint64_t id)
{
    {
        std::lock_guard lock(mutex_);
        bound_.erase(id);
        open_.erase(id);
        asked_.erase(id);
        content_.erase(id);
    }
    changed_.notify_all();
}
void PythonNode::Mirrors::closedByProgram(std::uint64_t id)
{
    {
        std::lock_guard lock(mutex_);
        bound_.erase(id);
        open_.erase(id);
        asked_.erase(id);
        content_.erase(id);
        closedByProgram_.insert(id);
    }
    changed_.notify_all();
}
bool PythonNode::Mirrors::wasClosedByProgram(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    return closedByProgram_.count(id) != 0;
}
void PythonNode::Mirrors::closed(std::uint64_t id)
{
    {
        std::lock_guard lock(mutex_);
        open_.erase(id);
        asked_.erase(id);
    }
    changed_.notify_all();
}
void PythonNode::Mirrors::lost()
{
    {
        std::lock_guard lock(mutex_);
        open_.clear();
        asked_.clear();
    }
    changed_.notify_all();
}
std::vector<std::pair<std::uint64_t, std::uint64_t>>
PythonNode::Mirrors::askAgain(std::chrono::steady_clock::time_point giveUpAt)
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rounds;
    for (const std::uint64_t id : bound_) {
        if (open_.count(id) != 0) continue;
        asked_[id] = Round{++rounds_, giveUpAt};
        rounds.emplace_back(id, rounds_);
    }
    return rounds;
}
bool PythonNode::Mirrors::asking(std::uint64_t id, std::uint64_t round)
{
    std::lock_guard lock(mutex_);
    const auto it = asked_.find(id);
    return it != asked_.end() && it->second.number == round;
}
void PythonNode::Mirrors::opened(std::uint64_t id, std::uint64_t round, Taken taken)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = asked_.find(id);
        if (it == asked_.end() || it->second.number != round) return;
        asked_.erase(it);
        open_.insert(id);
        content_[id] = taken;
    }
    changed_.notify_all();
}
void PythonNode::Mirrors::gaveUp(std::uint64_t id, std::uint64_t round)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = asked_.find(id);
        if (it == asked_.end() || it->second.number != round) return;
        asked_.erase(it);
    }
    changed_.notify_all();
}
void PythonNode::Mirrors::awaitAsked(std::uint64_t id, std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] {
        const auto it = asked_.find(id);
        // A round past its time ends with its request's time-out, which the sweep may find a
        // little later: the caller looks again then.
        return it == asked_.end() || std::chrono::steady_clock::now() >= it->second.giveUpAt + roundMargin;
    });
}

namespace {
// The dispatcher's thread on its way into the interpreter, counted, so that the program's very end
// knows whether it may still be joined: once the interpreter finalizes, a thread that asks for its
// lock never gets it back.
class EnteringPython {
public:
    explicit EnteringPython(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~EnteringPython() { count_.fetch_sub(1); }
    EnteringPython(const EnteringPython&) = delete;
    EnteringPython& operator=(const EnteringPython&) = delete;

private:
    std::atomic<int>& count_;
};

NodeSettings pythonNodeSettings(std::shared_ptr<CallNumbers> calls)
{
    NodeSettings settings;
    settings.pollTimeout = std::chrono::milliseconds(100);
    settings.dispatcher.calls = std::move(calls);
    return settings;
}
} // namespace

PythonNode::PythonNode(const std::string& senderEndpoint, const std::string& requestsEndpoint, std::uint64_t nodeId,
                       py::handle module, std::shared_ptr<CallNumbers> calls)
    : ClientNode(senderEndpoint, requestsEndpoint, nodeId, pythonNodeSettings(std::move(calls))), module_(module)
{
    dispatcher().setOnResponseMessageCommandCallback(StoreCommand::contentUpdate, [this](std::stringstream& payload) {
        if (closing_) return;
        auto described = readContentUpdate(payload);
        const auto identity = readStoreIdentity(payload, described.size());
        const auto elements = mirrored(std::move(described), identity);
        const EnteringPython entering(inPython_);
        if (!detail::interpreterRunning()) return;
        const InterpreterHeld held;
        // The node's destructor raises the flag with the lock held before it waits for
        // this thread, so the node is whole whenever the flag is still down here.
        if (closing_) return;
        updateRemoteElements(elements);
    });
    // Without the interpreter lock: only the mirrors' states change.
    dispatcher().setOnResponseMessageCommandCallback(
        StoreCommand::storeClosed, [mirrors = mirrors_](std::stringstream& payload) {
            mirrors->closed(readStoreClosed(payload));
        });
    // Every mirrored store is reached through the server: none is open once it has gone. Where the
    // interpreter finalizes, nothing will mirror a store again and the node closes in moments: a server
    // that goes then (one of the program's own, as its objects are destroyed) takes the stores it relayed
    // with it, which are let go here rather than told of as closed without notice.
    dispatcher().setOnConnectionLost([this, mirrors = mirrors_] {
        mirrors->lost();
        if (detail::interpreterRunning()) return;
        for (const std::uint64_t store : dispatcher().observedStores()) dispatcher().stopObserving(store);
    });
    // Back: the server told this node nothing meanwhile (it may not even take it for an
    // observer any more), so each closed mirror asks for its store's content again. Asked for
    // as long as a server may answer nothing before it is taken as gone.
    dispatcher().setOnConnectionRestored([this] {
        if (closing_) return;
        const auto giveUpAt = std::chrono::steady_clock::now() +
                              std::max<std::chrono::milliseconds>(remote::deadlines().contentRequest,
                                                                  settings().heartbeats.timeout);
        for (const auto& [storeId, round] : mirrors_->askAgain(giveUpAt))
            askAgain(storeId, round, contentRetry, giveUpAt);
    });
}

void PythonNode::askAgain(std::uint64_t storeId, std::uint64_t round, std::chrono::milliseconds wait,
                          std::chrono::steady_clock::time_point giveUpAt)
{
    if (closing_) return;
    messages::Call call = makeReportCall(storeId, true);
    // A request sent before this node's subscription is back at the server goes unanswered, and
    // one for a node the server relays to is refused while that node's connection is not back
    // either; one answered late, after a slow server's time, is let go: each next one waits twice
    // as long.
    call.replyDeadline = std::min(std::chrono::steady_clock::now() + wait, giveUpAt);
    call.replyCallback = [this, storeId, round](std::stringstream& answer) { followAgain(storeId, round, answer); };
    call.errorCallback = [this, storeId, round, wait, giveUpAt](CallFailure kind, const std::string& text) {
        if (closing_ || !mirrors_->asking(storeId, round)) return;
        const auto now = std::chrono::steady_clock::now();
        const bool timedOut = kind == CallFailure::timedOut;
        if (timedOut && now < giveUpAt) {
            askAgain(storeId, round, 2 * wait, giveUpAt);
            return;
        }
        // A refusal comes at once: the next request goes once this one's time is out.
        if (!timedOut && now + wait < giveUpAt) {
            dispatcher().runAfter(now + wait, [this, storeId, round, wait, giveUpAt] {
                if (!closing_ && mirrors_->asking(storeId, round)) askAgain(storeId, round, 2 * wait, giveUpAt);
            });
            return;
        }
        mirrors_->gaveUp(storeId, round);
        // It may have taken this node as an observer all the same (an answer that came late).
        dispatcher().stopObserving(storeId);
        logger().warn("node " + std::to_string(id()) + ": the mirror of store " + std::to_string(storeId) +
                      " stays closed: its content did not come once the connection was back (" + bounded(text) +
                      ")");
    };
    try {
        channel().push(messages::Message(std::in_place_type<messages::Call>, std::move(call)));
    } catch (const std::exception& e) {
        logger().warn("Could not ask store " + std::to_string(storeId) + " for its content again: " + bounded(e.what()));
    }
}

void PythonNode::followAgain(std::uint64_t storeId, std::uint64_t round, std::stringstream& answer)
{
    if (closing_ || !mirrors_->asking(storeId, round)) return;
    std::vector<Mirrored> content;
    std::uint64_t server = 0;
    try {
        StoreContent told = readStoreContent(answer);
        server = told.identity ? told.identity->server : 0;
        content = mirrored(std::move(told.elements), told.identity);
    } catch (const std::exception& e) {
        mirrors_->gaveUp(storeId, round);
        dispatcher().stopObserving(storeId);
        logger().warn("node " + std::to_string(id()) + ": the mirror of store " + std::to_string(storeId) +
                      " stays closed: its content could not be read (" + bounded(e.what()) + ")");
        return;
    }
    const EnteringPython entering(inPython_);
    if (!detail::interpreterRunning()) return;
    const InterpreterHeld held;
    // As for a content update: the node is whole while the flag is down.
    if (closing_ || !mirrors_->asking(storeId, round)) return;
    const auto bound = boundSubmodules_.find(storeId);
    if (bound == boundSubmodules_.end()) return;
    // Updates that came before this answer are in the content already; those after it follow.
    py::module_ submodule = py::reinterpret_borrow<py::module_>(bound->second.module);
    auto& mirroredNow = bound->second.elements;
    std::unordered_map<std::string, const Mirrored*> now;
    for (const auto& element : content) now.emplace(element.element.name, &element);
    for (auto it = mirroredNow.begin(); it != mirroredNow.end();) {
        const auto found = now.find(it->first);
        if (found != now.end() && found->second->element.ref == it->second.element.ref &&
            found->second->element.typeName == it->second.element.typeName &&
            found->second->identity == it->second.identity) {
            now.erase(found); // the same element: its proxy stays
            ++it;
            continue;
        }
        try {
            if (py::hasattr(submodule, it->first.c_str())) py::delattr(submodule, it->first.c_str());
        } catch (const std::exception& e) {
            unappliedLines_.warn(logger(), "Element \"%s\" of store %llu not removed: %s", bounded(it->first).c_str(),
                                 static_cast<unsigned long long>(storeId), bounded(e.what()).c_str());
        }
        it = mirroredNow.erase(it);
    }
    // Proxies made before are looked up in this content before they send again. On the dispatcher
    // thread, which takes in losses too: none comes between the answer and the epoch.
    const Mirrors::Taken taken{dispatcher().newEpoch(), server};
    for (const auto& element : content)
        if (now.count(element.element.name) != 0) bindElement(submodule, storeId, element, taken);
    mirrors_->opened(storeId, round, taken);
    logger().info("node " + std::to_string(id()) + ": the mirror of store " + std::to_string(storeId) +
                  " follows it again");
}

void PythonNode::bindElement(py::module_& submodule, std::uint64_t storeId, const Mirrored& element,
                             Mirrors::Taken taken)
{
    const ElementDescription& described = element.element;
    try {
        if (!mirrorable(submodule, described)) return;
        Remote::executeBindingRule(submodule, channelHandle(), described,
                                   std::make_shared<remote::Origin>(described.name, described.typeName, taken.epoch,
                                                                    element.identity, taken.server));
        boundSubmodules_.at(storeId).elements[described.name] = element;
    } catch (const std::exception& e) {
        unappliedLines_.warn(logger(), "Content update of element \"%s\" of store %llu not applied: %s",
                             bounded(described.name).c_str(), static_cast<unsigned long long>(storeId),
                             bounded(e.what()).c_str());
    }
}

std::vector<PythonNode::Mirrored> PythonNode::mirrored(std::vector<ElementDescription>&& elements,
                                                       const std::optional<StoreIdentity>& identity)
{
    std::vector<Mirrored> out;
    out.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        out.push_back(Mirrored{std::move(elements[i]), identity ? identity->elements[i] : std::string()});
    return out;
}

PythonNode::~PythonNode()
{
    closing_ = true;
    if (detail::interpreterRunning() && PyGILState_Check()) {
        removeBoundSubmodules();
        // The dispatcher thread may wait for the lock in a content update; it must get
        // it to end before close() joins it.
        const InterpreterReleased released;
        close();
    } else {
        releaseWithoutInterpreter();
        close();
    }
}

void PythonNode::releaseWithoutInterpreter() noexcept
{
    // Without the interpreter the handles can only be let go of, not released.
    for (auto& entry : boundSubmodules_) entry.second.module.release();
    boundSubmodules_.clear();
}

void PythonNode::closeAtTheEnd() noexcept
{
    try {
        std::shared_ptr<PythonNode> node = PythonNodeSingleton::exchange(nullptr);
        if (!node) return;
        node->closing_ = true;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (node->inPython_.load() != 0) {
            // Its dispatcher's thread waits for the interpreter's lock for good: let go of unjoined.
            static_cast<void>(new std::shared_ptr<PythonNode>(std::move(node)));
            return;
        }
        node->releaseWithoutInterpreter();
        // A thread that waits for good (a daemon in a call) may keep the node: it closes now all the same.
        node->close();
    } catch (...) {
        // The process ends: what could not be closed goes with it.
    }
}

void PythonNode::removeSubmodule(py::handle module, const BoundSubmodule& bound)
{
    try {
        const char* attribute = bound.name.c_str();
        if (py::hasattr(module, attribute) && py::object(module.attr(attribute)).is(bound.module))
            py::delattr(module, attribute);
        removeFromModuleTable(bound.fullName, bound.module);
    } catch (const std::exception& e) {
        logger().warn("Could not remove a remote store's submodule: " + bounded(e.what()));
    }
}

void PythonNode::removeBoundSubmodules()
{
    for (auto& [id, bound] : boundSubmodules_) {
        removeSubmodule(module_, bound);
        mirrors_->unbind(id);
    }
    boundSubmodules_.clear();
}

bool PythonNode::holdsAsKnown(const StoreRef& ref, const remote::Origin& origin) const
{
    // An element of the proxy's name, type and object: the element it was made for.
    const auto bound = boundSubmodules_.find(ref.storeId);
    if (bound == boundSubmodules_.end()) return false;
    const auto element = bound->second.elements.find(origin.name);
    return element != bound->second.elements.end() && element->second.element.ref == ref &&
           element->second.element.typeName == origin.typeName && element->second.identity == origin.identity;
}

const PythonNode::Mirrored* PythonNode::heldAsAnother(const StoreRef& ref, const remote::Origin& origin) const
{
    const auto bound = boundSubmodules_.find(ref.storeId);
    if (bound == boundSubmodules_.end()) return nullptr;
    const auto element = bound->second.elements.find(origin.name);
    if (element == bound->second.elements.end() || element->second.element.ref != ref ||
        element->second.element.typeName != origin.typeName || element->second.identity == origin.identity)
        return nullptr;
    return &element->second;
}

bool PythonNode::reach(const remote::Element& proxy, std::uint64_t& epoch)
{
    const StoreRef ref = proxy.getReference();
    remote::Origin* origin = proxy.origin();
    const auto state = mirrors_->state(ref.storeId);
    switch (state.calls) {
    case Mirrors::Calls::go:
        epoch = state.epoch;
        // The mirror holds content taken in since the proxy was last found there: the same element
        // has the proxy's name, type, object and identity there.
        if (origin && origin->foundIn.load(std::memory_order_relaxed) != state.epoch) {
            if (const Mirrored* another = heldAsAnother(ref, *origin))
                throw std::runtime_error(
                    "Store " + std::to_string(ref.storeId) + "'s element \"" + bounded(origin->name) +
                    "\" is another one now (" + bounded(another->identity) + ", where this proxy was made for " +
                    (origin->identity.empty() ? std::string("one its server did not tell")
                                              : bounded(origin->identity)) +
                    "; its server was started again, and another was opened under the name): take the proxy from "
                    "the mirror again");
            if (!holdsAsKnown(ref, *origin))
                throw std::runtime_error(
                    "Store " + std::to_string(ref.storeId) + " no longer has the element \"" + bounded(origin->name) +
                    "\" of type " + bounded(origin->typeName) + " that this proxy was made for (object " +
                    std::to_string(ref.objId) +
                    "; its server was started again with other content, or it went): take the proxy from the mirror "
                    "again");
            origin->foundIn.store(state.epoch, std::memory_order_relaxed);
            origin->foundOn.store(state.server, std::memory_order_relaxed);
        }
        break;
    case Mirrors::Calls::wait:
        return true;
    case Mirrors::Calls::refused:
        // While the connection is down, calls fail as the waiting ones did.
        if (dispatcher().isConnectionLost()) throw ConnectionLost(connectionLostText);
        throw ConnectionLost("The mirror of store " + std::to_string(ref.storeId) +
                             " is closed (its server closed it, or the connection was lost): close_remote_node and "
                             "open_remote_node mirror it again");
    case Mirrors::Calls::unbound:
        // Nothing tells what its server holds now once the connection was lost after the proxy
        // was last found.
        if (origin && dispatcher().lostSince(origin->foundIn.load(std::memory_order_relaxed)))
            throw std::runtime_error("The mirror that this proxy of \"" + bounded(origin->name) +
                                     "\" was taken from is closed, and the connection to store " +
                                     std::to_string(ref.storeId) +
                                     "'s server was lost since: its element may be another one now. Take the proxy "
                                     "from a mirror of the store again (open_remote_node)");
        // The program closed the mirror: it drives nothing until the store is mirrored again.
        if (mirrors_->wasClosedByProgram(ref.storeId))
            throw ConnectionLost("The mirror of store " + std::to_string(ref.storeId) +
                                 " was closed by close_remote_node: its proxies send nothing until open_remote_node "
                                 "mirrors the store again");
        epoch = origin ? origin->foundIn.load(std::memory_order_relaxed) : dispatcher().epoch();
        if (!origin) return false;
        break;
    }
    // Hops lead to what the server holds now, which is what they were taken for while the mirror follows
    // content of the server they were taken on (a pause changes nothing), and where the element at their
    // root is one thing whichever server holds it (a board: its daughter board is its own).
    const remote::Hops* hops = proxy.hops();
    if (hops && origin && hops->takenIn != origin->foundIn.load(std::memory_order_relaxed) &&
        (hops->takenOn == 0 || hops->takenOn != origin->foundOn.load(std::memory_order_relaxed)) &&
        origin->identity.empty())
        throw std::runtime_error("The proxy of " + hops->text + " was taken before the mirror of store " +
                                 std::to_string(ref.storeId) +
                                 " took in the store's content again (its server was started again, the connection "
                                 "was lost, or the mirror was opened again since), and what it leads to may be another "
                                 "object now: take it again from the element's proxy");
    return false;
}

std::uint64_t PythonNode::foundNow(const remote::Element& proxy)
{
    remote::Origin* origin = proxy.origin();
    if (!origin) return 0;
    const StoreRef ref = proxy.getReference();
    const auto state = mirrors_->state(ref.storeId);
    if (state.calls == Mirrors::Calls::go && origin->foundIn.load(std::memory_order_relaxed) != state.epoch &&
        holdsAsKnown(ref, *origin)) {
        origin->foundIn.store(state.epoch, std::memory_order_relaxed);
        origin->foundOn.store(state.server, std::memory_order_relaxed);
    }
    return origin->foundIn.load(std::memory_order_relaxed);
}

void PythonNode::awaitContentAgain(std::uint64_t storeId)
{
    // The mirrors are shared: the node may go meanwhile.
    const std::shared_ptr<Mirrors> mirrors = mirrors_;
    const InterpreterReleased released;
    mirrors->awaitAsked(storeId, std::chrono::steady_clock::now() + ScopedWaitCheck::waitCheckSlice);
}

bool PythonNode::awaitsFirstConnection() { return !isClosed() && dispatcher().awaitsFirstConnection(); }

void PythonNode::checkOpenable(std::uint64_t storeId, const std::string& name) const
{
    if (py::hasattr(module_, name.c_str()))
        throw std::runtime_error("Trying to use an already taken remote store name!");
    if (boundSubmodules_.count(storeId) || pendingUpdates_.count(storeId))
        throw std::runtime_error("Remote store id = " + std::to_string(storeId) + " already bound!");
}

PythonNode::Content PythonNode::requestContent(std::uint64_t storeId)
{
    using Clock = std::chrono::steady_clock;
    const auto text = [storeId] {
        return "Store with ID: " + std::to_string(storeId) + " timed out on content request";
    };
    // Between its slices the wait looks at signals, as a proxy's does, and at the program's end.
    const gate::Waiting waiting(gate::Waiting::Content{this, storeId});
    const InterpreterReleased released;
    const auto wait = remote::deadlines().contentRequest;
    auto deadline = Clock::now() + wait;
    std::vector<std::pair<StoreContentAnswer, std::uint64_t>> requests;
    auto nextRequest = Clock::now();
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        // A node just made waits for its first connection, which a loaded machine may be slow
        // to make: the server has its time to answer once the requests can reach it.
        if (!isClosed() && dispatcher().awaitsFirstConnection()) deadline = std::max(deadline, now + wait);
        if (now >= nextRequest) {
            // Answered, a request sent in this epoch tells what the server held in it.
            const std::uint64_t epoch = dispatcher().newEpoch();
            requests.emplace_back(askStoreContent(channelHandle(), storeId, epoch), epoch);
            nextRequest = now + contentRetry;
        }
        // Until an answer comes or the next request is due; with none out (the server is
        // not there), the wait paces the requests.
        const auto until = std::min({nextRequest, deadline, now + ScopedWaitCheck::waitCheckSlice});
        if (requests.empty()) std::this_thread::sleep_until(until);
        else requests.back().first.waitUntil(until);
        gate::checkThisWait();
        for (auto request = requests.begin(); request != requests.end();) {
            if (!request->first.ready()) {
                ++request;
                continue;
            }
            try {
                StoreContent told = request->first.get();
                const std::uint64_t server = told.identity ? told.identity->server : 0;
                return Content{mirrored(std::move(told.elements), told.identity), {request->second, server}};
            } catch (const std::future_error&) {
                throw ConnectionLost(text()); // the node closed under the request
            } catch (const RemoteError&) {
                // Lost with the connection, or expired: ask again until the deadline.
                request = requests.erase(request);
            }
        }
    }
    throw CallTimedOut(text());
}

void PythonNode::openRemoteNode(std::uint64_t storeId, const std::string& name)
{
    if (storeId == id()) throw std::runtime_error("Trying to load local store as remote!");
    checkOpenable(storeId, name);
    // Content that came from a server the connection was lost to before the mirror could follow it
    // is asked for again.
    while (!mirrorStore(storeId, name)) {
    }
}

bool PythonNode::mirrorStore(std::uint64_t storeId, const std::string& name)
{
    // Updates that come while the content is awaited apply after it, in order.
    pendingUpdates_[storeId];
    Content content;
    std::vector<Mirrored> updates;
    try {
        content = requestContent(storeId);
        updates = std::move(pendingUpdates_[storeId]);
        pendingUpdates_.erase(storeId);
        // Another thread may have taken the name or the id while this one waited.
        checkOpenable(storeId, name);
    } catch (...) {
        pendingUpdates_.erase(storeId);
        // The store may have taken this node as an observer all the same.
        if (!boundSubmodules_.count(storeId)) dispatcher().stopObserving(storeId);
        throw;
    }

    const std::string fullName = py::str(module_.attr("__name__")).cast<std::string>() + "." + name;
    py::module_ submodule = py::reinterpret_steal<py::module_>(PyModule_New(fullName.c_str()));
    if (!submodule) throw py::error_already_set();
    const auto unmake = [&] {
        boundSubmodules_.erase(storeId);
        mirrors_->unbind(storeId);
        if (py::hasattr(module_, name.c_str()) && py::object(module_.attr(name.c_str())).is(submodule)) {
            if (PyObject_DelAttrString(module_.ptr(), name.c_str()) != 0) PyErr_Clear();
        }
        removeFromModuleTable(fullName, submodule);
    };
    try {
        submodule.attr("__doc__") = "Automatically generated submodule.";
        py::setattr(module_, name.c_str(), submodule);
        py::module_::import("sys").attr("modules")[py::str(fullName)] = submodule;
        submodule.def("is_open",
                      [mirrors = std::weak_ptr<Mirrors>(mirrors_), storeId, channel = channelHandle()]() -> bool {
                          // In a forked child the mirror is the parent's: nothing goes out through it.
                          if (inheritedChannel(channel)) return false;
                          const auto states = mirrors.lock();
                          return states && states->isOpen(storeId);
                      },
                      "Whether the server's store is open: False once the server closed it or the connection "
                      "was lost, True again once it is back.");
        boundSubmodules_[storeId] = BoundSubmodule{submodule, name, fullName, {}};
        for (const auto& element : content.elements)
            if (mirrorable(submodule, element.element)) {
                const ElementDescription& described = element.element;
                Remote::executeBindingRule(submodule, channelHandle(), described,
                                           std::make_shared<remote::Origin>(described.name, described.typeName,
                                                                            content.taken.epoch, element.identity,
                                                                            content.taken.server));
                boundSubmodules_[storeId].elements[described.name] = element;
            }
        if (!mirrors_->bind(storeId, content.taken, dispatcher())) {
            unmake();
            return false;
        }
    } catch (...) {
        unmake();
        dispatcher().stopObserving(storeId);
        throw;
    }
    updateRemoteElements(updates);
    return true;
}

void PythonNode::closeRemoteNode(const std::string& name)
{
    if (!py::hasattr(module_, name.c_str())) throw std::runtime_error("Specified name doesen't exists!");
    const py::object attribute = module_.attr(name.c_str());
    for (auto entry = boundSubmodules_.begin(); entry != boundSubmodules_.end(); ++entry) {
        if (!entry->second.module.is(attribute)) continue;
        const std::string fullName = entry->second.fullName;
        const std::uint64_t storeId = entry->first;
        boundSubmodules_.erase(entry);
        mirrors_->closedByProgram(storeId);
        dispatcher().stopObserving(storeId);
        dispatcher().failPendingCalls(storeId, closedStoreText);
        py::delattr(module_, name.c_str());
        removeFromModuleTable(fullName, attribute);
        return;
    }
    throw std::runtime_error("Specified submodule is not a remote store proxy!");
}

void PythonNode::updateRemoteElements(const std::vector<Mirrored>& updates)
{
    for (const auto& update : updates) {
        const ElementDescription& element = update.element;
        if (element.status != ElementStatus::Added && element.status != ElementStatus::Removed) continue;
        if (const auto pending = pendingUpdates_.find(element.ref.storeId); pending != pendingUpdates_.end()) {
            pending->second.push_back(update);
            continue;
        }
        const auto bound = boundSubmodules_.find(element.ref.storeId);
        if (bound == boundSubmodules_.end()) continue;
        py::module_ submodule = py::reinterpret_borrow<py::module_>(bound->second.module);
        try {
            if (!mirrorable(submodule, element)) continue;
            if (element.status == ElementStatus::Added) {
                const Mirrors::Taken taken = mirrors_->content(element.ref.storeId);
                Remote::executeBindingRule(submodule, channelHandle(), element,
                                           std::make_shared<remote::Origin>(element.name, element.typeName,
                                                                            taken.epoch, update.identity,
                                                                            taken.server));
                bound->second.elements[element.name] = update;
            } else {
                bound->second.elements.erase(element.name);
                if (py::hasattr(submodule, element.name.c_str())) py::delattr(submodule, element.name.c_str());
            }
        } catch (const std::exception& e) {
            unappliedLines_.warn(logger(), "Content update of element \"%s\" of store %llu not applied: %s",
                                 bounded(element.name).c_str(), static_cast<unsigned long long>(element.ref.storeId),
                                 bounded(e.what()).c_str());
        }
    }
}

std::shared_ptr<PythonNode>& instanceSlot()
{
    static std::shared_ptr<PythonNode> instance;
    return instance;
}

PythonNode* currentNode() { return instanceSlot().get(); }

std::shared_ptr<PythonNode> PythonNodeSingleton::getInstance()
{
    auto node = instanceSlot();
    if (!node) throw std::runtime_error("Local node not initialized! Please setup_local_node(...) first!");
    return node;
}

std::shared_ptr<PythonNode> PythonNodeSingleton::exchange(std::shared_ptr<PythonNode> node)
{
    return std::exchange(instanceSlot(), std::move(node));
}

namespace {
const char* setupLocalNodeDoc = " Joins this program to the device server's network as node nodeID: a client of "
                                "the server. sender_endpoint is the server's receiver_endpoint() (its PULL, where "
                                "this program sends), requests_endpoint the server's sender_endpoint() (its PUB).\n"
                                "\n"
                                "            Parameters:\n"
                                "                    sender_endpoint (string): TCP endpoint where requests are SENT. "
                                "Example \"tcp://127.0.0.1:12345\"\n"
                                "                    requests_endpoint (string): TCP endpoint where requests are "
                                "RECEIVED. Example \"tcp://127.0.0.1:12345\"\n"
                                "                    nodeID (int): ID associated to the interpreter node.\n"
                                "\n"
                                "            Returns:\n"
                                "                    Nothing.\n"
                                "            ";

const char* openRemoteNodeDoc =
    " Retrieves the content of a remote store by its ID.\n"
    "            Creates a submodule 'name' with instances that will allow the interaction with objects in the "
    "remote store.\n"
    "            \n"
    "            Parameters:\n"
    "                    nodeID (int): ID associated to the remote node.\n"
    "                    name (string): Name that should be given to the submodule holding remote content proxies.\n"
    "\n"
    "            Returns:\n"
    "                    Nothing.        \n"
    "            Throws:\n"
    "                    If the nodeID is not reacheable (tip: check the ZMQ endpoints and their order).\n"
    "                    If the chosen name is already in use.\n"
    "            ";

const char* closeRemoteNodeDoc = " Removes the content of an already bound remote store by its name.\n"
                                 "            \n"
                                 "            Parameters:\n"
                                 "                    name (string): Name with which the remote store was registered.\n"
                                 "\n"
                                 "            Returns:\n"
                                 "                    Nothing.        \n"
                                 "            Throws:\n"
                                 "                    If the chosen name doesen't exist.\n"
                                 "                    If the chosen name refers to a module that doesen't hold a "
                                 "remote store content.\n"
                                 "            ";
} // namespace

void bindNodeFunctions(py::module_& module)
{
    const py::handle moduleHandle = module;
    module.def(
        "setup_local_node",
        [moduleHandle](const std::string& senderEndpoint, const std::string& requestsEndpoint, std::uint64_t nodeId) {
            // A node set up again under its id (a notebook's cell run again) is this process's client
            // still, to the server too: it goes on with the call numbers of the one it replaces. A node
            // that came with a fork is the parent's.
            std::shared_ptr<CallNumbers> calls;
            if (const auto& previous = instanceSlot();
                previous && previous->id() == nodeId && !previous->inherited() && !previous->isClosed())
                calls = previous->dispatcher().callNumbers();
            // A node that fails to start leaves the previous one in service.
            auto node = std::make_shared<PythonNode>(senderEndpoint, requestsEndpoint, nodeId, moduleHandle, calls);
            auto previous = PythonNodeSingleton::exchange(std::move(node));
            previous.reset();
            gate::nodeSetUp();
            // A program that ran its exit handlers itself (a harness) and goes on: the system's lines
            // go through sys.stdout again, and end at the real exit as at the first.
            if (restartPythonStandardOutput())
                py::module_::import("atexit").attr("register")(py::cpp_function(&endPythonStandardOutput));
        },
        setupLocalNodeDoc, py::arg("sender_endpoint"), py::arg("requests_endpoint"), py::arg("nodeID"));
    module.def(
        "open_remote_node",
        [](std::uint64_t nodeId, const std::string& name) {
            gate::enterNode();
            PythonNodeSingleton::getInstance()->openRemoteNode(nodeId, name);
        },
        openRemoteNodeDoc, py::arg("nodeID"), py::arg("name"));
    module.def(
        "close_remote_node",
        [](const std::string& name) {
            gate::enterNode();
            PythonNodeSingleton::getInstance()->closeRemoteNode(name);
        },
        closeRemoteNodeDoc, py::arg("name"));

    gate::watchTheProgramsEnd();
}

} // namespace kestrum::python
