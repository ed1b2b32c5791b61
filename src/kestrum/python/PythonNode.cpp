#include "kestrum/python/PythonNode.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <algorithm>
#include <future>
#include <thread>

#include "kestrum/Log.hpp"
#include "kestrum/RemoteCall.hpp"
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

bool PythonNode::OpenStores::contains(std::uint64_t id)
{
    std::lock_guard lock(mutex);
    return ids.count(id) != 0;
}
void PythonNode::OpenStores::add(std::uint64_t id)
{
    std::lock_guard lock(mutex);
    ids.insert(id);
}
void PythonNode::OpenStores::erase(std::uint64_t id)
{
    std::lock_guard lock(mutex);
    ids.erase(id);
}
void PythonNode::OpenStores::clear()
{
    std::lock_guard lock(mutex);
    ids.clear();
}

PythonNode::PythonNode(const std::string& senderEndpoint, const std::string& requestsEndpoint, std::uint64_t nodeId,
                       py::handle module)
    : ClientNode(senderEndpoint, requestsEndpoint, nodeId, 100), module_(module)
{
    dispatcher().setOnResponseMessageCommandCallback(StoreCommand::contentUpdate, [this](std::stringstream& payload) {
        if (closing_) return;
        auto elements = readContentUpdate(payload);
        if (!detail::interpreterRunning()) return;
        const InterpreterHeld held;
        // The node's destructor raises the flag with the lock held before it waits for
        // this thread, so the node is whole whenever the flag is still down here.
        if (closing_) return;
        updateRemoteElements(elements);
    });
    // Without the interpreter lock: only the open-store set changes.
    dispatcher().setOnResponseMessageCommandCallback(
        StoreCommand::storeClosed, [stores = openStores_](std::stringstream& payload) {
            stores->erase(readStoreClosed(payload));
        });
    // Every mirrored store is reached through the server: none is open once it has gone.
    dispatcher().setOnConnectionLost([stores = openStores_] { stores->clear(); });
}

PythonNode::~PythonNode()
{
    closing_ = true;
    if (detail::interpreterRunning() && PyGILState_Check()) {
        // At exit the submodules stay until a node is set up again: a thread that looks a
        // proxy up there meanwhile gets its call's NodeExited, not an AttributeError.
        if (exitBegun()) {
            for (auto& entry : boundSubmodules_) leftAtExit().push_back(std::move(entry.second));
            boundSubmodules_.clear();
        } else {
            removeBoundSubmodules();
        }
        // The dispatcher thread may wait for the lock in a content update; it must get
        // it to end before close() joins it.
        const InterpreterReleased released;
        close();
    } else {
        // Without the interpreter the handles can only be let go of, not released.
        for (auto& entry : boundSubmodules_) entry.second.module.release();
        boundSubmodules_.clear();
        close();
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
        openStores_->erase(id);
    }
    boundSubmodules_.clear();
}

std::vector<PythonNode::BoundSubmodule>& PythonNode::leftAtExit()
{
    // Never destroyed: what it holds may outlive the interpreter.
    static auto* submodules = new std::vector<BoundSubmodule>;
    return *submodules;
}

void PythonNode::removeSubmodulesLeftAtExit(py::handle module)
{
    auto submodules = std::move(leftAtExit());
    leftAtExit().clear();
    for (const auto& bound : submodules) removeSubmodule(module, bound);
}

void PythonNode::refuseClosedMirror(std::uint64_t storeId)
{
    if (!boundSubmodules_.count(storeId) || openStores_->contains(storeId)) return;
    // While the connection is down, calls fail as the waiting ones did.
    if (dispatcher().isConnectionLost()) throw std::runtime_error(connectionLostText);
    throw std::runtime_error("The mirror of store " + std::to_string(storeId) +
                             " is closed (its server closed it, or the connection was lost): close_remote_node and "
                             "open_remote_node mirror it again");
}

void PythonNode::checkOpenable(std::uint64_t storeId, const std::string& name) const
{
    if (py::hasattr(module_, name.c_str()))
        throw std::runtime_error("Trying to use an already taken remote store name!");
    if (boundSubmodules_.count(storeId) || pendingUpdates_.count(storeId))
        throw std::runtime_error("Remote store id = " + std::to_string(storeId) + " already bound!");
}

std::vector<ElementDescription> PythonNode::requestContent(std::uint64_t storeId)
{
    using Clock = std::chrono::steady_clock;
    const auto timedOut = [storeId] {
        return std::runtime_error("Store with ID: " + std::to_string(storeId) + " timed out on content request");
    };
    const InterpreterReleased released;
    const auto wait = remote::deadlines().contentRequest;
    auto deadline = Clock::now() + wait;
    std::vector<RPCFuture<std::vector<ElementDescription>>> requests;
    auto nextRequest = Clock::now();
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        // A node just made waits for its first connection, which a loaded machine may be slow
        // to make: the server has its time to answer once the requests can reach it.
        if (!isClosed() && dispatcher().awaitsFirstConnection()) deadline = std::max(deadline, now + wait);
        if (now >= nextRequest) {
            requests.push_back(getStoreContent(channelHandle(), storeId));
            nextRequest = now + contentRetry;
        }
        // Until an answer comes or the next request is due; with none out (the server is
        // not there), the wait paces the requests.
        if (requests.empty()) {
            std::this_thread::sleep_until(std::min(nextRequest, deadline));
            continue;
        }
        requests.back().waitUntil(std::min(nextRequest, deadline));
        for (auto request = requests.begin(); request != requests.end();) {
            if (!request->ready()) {
                ++request;
                continue;
            }
            try {
                return request->get();
            } catch (const std::future_error&) {
                throw timedOut(); // the node closed under the request
            } catch (const RemoteError&) {
                // Lost with the connection, or expired: ask again until the deadline.
                request = requests.erase(request);
            }
        }
    }
    throw timedOut();
}

void PythonNode::openRemoteNode(std::uint64_t storeId, const std::string& name)
{
    if (storeId == id()) throw std::runtime_error("Trying to load local store as remote!");
    checkOpenable(storeId, name);

    // Updates that come while the content is awaited apply after it, in order.
    pendingUpdates_[storeId];
    std::vector<ElementDescription> content;
    std::vector<ElementDescription> updates;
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
    try {
        submodule.attr("__doc__") = "Automatically generated submodule.";
        py::setattr(module_, name.c_str(), submodule);
        py::module_::import("sys").attr("modules")[py::str(fullName)] = submodule;
        submodule.def("is_open", [stores = std::weak_ptr<OpenStores>(openStores_), storeId]() -> bool {
            const auto open = stores.lock();
            return open && open->contains(storeId);
        });
        boundSubmodules_[storeId] = BoundSubmodule{submodule, name, fullName};
        for (const auto& element : content)
            if (mirrorable(submodule, element)) Remote::executeBindingRule(submodule, channelHandle(), element);
        openStores_->add(storeId);
    } catch (...) {
        boundSubmodules_.erase(storeId);
        openStores_->erase(storeId);
        if (py::hasattr(module_, name.c_str()) && py::object(module_.attr(name.c_str())).is(submodule)) {
            if (PyObject_DelAttrString(module_.ptr(), name.c_str()) != 0) PyErr_Clear();
        }
        removeFromModuleTable(fullName, submodule);
        dispatcher().stopObserving(storeId);
        throw;
    }
    updateRemoteElements(updates);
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
        dispatcher().stopObserving(storeId);
        dispatcher().failPendingCalls(storeId, closedStoreText);
        py::delattr(module_, name.c_str());
        removeFromModuleTable(fullName, attribute);
        return;
    }
    throw std::runtime_error("Specified submodule is not a remote store proxy!");
}

void PythonNode::updateRemoteElements(const std::vector<ElementDescription>& elements)
{
    for (const auto& element : elements) {
        if (element.status != ElementStatus::Added && element.status != ElementStatus::Removed) continue;
        if (const auto pending = pendingUpdates_.find(element.ref.storeId); pending != pendingUpdates_.end()) {
            pending->second.push_back(element);
            continue;
        }
        const auto bound = boundSubmodules_.find(element.ref.storeId);
        if (bound == boundSubmodules_.end()) continue;
        py::module_ submodule = py::reinterpret_borrow<py::module_>(bound->second.module);
        try {
            if (!mirrorable(submodule, element)) continue;
            if (element.status == ElementStatus::Added) {
                Remote::executeBindingRule(submodule, channelHandle(), element);
            } else if (py::hasattr(submodule, element.name.c_str())) {
                py::delattr(submodule, element.name.c_str());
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

namespace detail {
void refuseClosedMirror(std::uint64_t storeId)
{
    // Before any node is looked at: at exit it may be on its way out.
    refuseIfExitingElsewhere();
    // A proxy of a node that went raises on its own: its channel is gone.
    if (const auto& node = instanceSlot()) node->refuseClosedMirror(storeId);
}
} // namespace detail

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
const char* setupLocalNodeDoc = " Creates the kestrum node associated to the python interpreter.\n"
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

namespace {
bool exitHookRegistered = false;

// Closing the node at exit while the interpreter still runs: its dispatcher thread
// may need the interpreter lock to finish, which it could not get afterwards.
void registerExitHook()
{
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        // Run once: the exit handlers let go of it.
        exitHookRegistered = false;
        beginExit();
        PythonNodeSingleton::exchange(nullptr).reset();
    }));
    exitHookRegistered = true;
}
} // namespace

void bindNodeFunctions(py::module_& module)
{
    const py::handle moduleHandle = module;
    module.def(
        "setup_local_node",
        [moduleHandle](const std::string& senderEndpoint, const std::string& requestsEndpoint, std::uint64_t nodeId) {
            refuseIfExitingElsewhere();
            // A node that fails to start leaves the previous one in service.
            auto node = std::make_shared<PythonNode>(senderEndpoint, requestsEndpoint, nodeId, moduleHandle);
            auto previous = PythonNodeSingleton::exchange(std::move(node));
            previous.reset();
            // The exit's state was that of the node it closed: a program that ran its exit
            // handlers itself (a test harness) and goes on with a new node is not exiting, and
            // the new node is closed at the real exit as the first was. Its submodules go as
            // those of a replaced node.
            if (exitBegun()) {
                PythonNode::removeSubmodulesLeftAtExit(moduleHandle);
                endExit();
                // Registered before the node's hook, so it runs after it, as at the import.
                if (restartPythonStandardOutput())
                    py::module_::import("atexit").attr("register")(py::cpp_function(&endPythonStandardOutput));
            }
            if (!exitHookRegistered) registerExitHook();
        },
        setupLocalNodeDoc);
    module.def(
        "open_remote_node",
        [](std::uint64_t nodeId, const std::string& name) {
            refuseIfExitingElsewhere();
            const std::uint64_t exitsBefore = exitsBegun();
            try {
                PythonNodeSingleton::getInstance()->openRemoteNode(nodeId, name);
            } catch (...) {
                // The exit may have begun while the content was awaited.
                refuseIfExitedSince(exitsBefore);
                throw;
            }
            refuseIfExitedSince(exitsBefore);
        },
        openRemoteNodeDoc);
    module.def(
        "close_remote_node",
        [](const std::string& name) {
            refuseIfExitingElsewhere();
            PythonNodeSingleton::getInstance()->closeRemoteNode(name);
        },
        closeRemoteNodeDoc);

    registerExitHook();
}

} // namespace kestrum::python
