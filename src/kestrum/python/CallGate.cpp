#include "kestrum/python/CallGate.hpp"

#if PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030B0000
#include <frameobject.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "kestrum/base/Errors.hpp"
#include "kestrum/base/PeerText.hpp"
#include "kestrum/python/PythonNode.hpp"
#include "process/Epoch.hpp"
#include "process/Forks.hpp"

namespace py = pybind11;

namespace kestrum::python::gate {

namespace {
using Clock = std::chrono::steady_clock;

// The gate's one value: the node's state (none, open, inherited) and how far the program's end has
// come: not begun; begun for good (threading's main thread has stopped, or the module's exit
// handler ran); begun as the last look found (the main module's code no longer runs, or an event
// loop shuts its default executor down with nothing else left to do: a program may go on after
// asyncio.run); and whether its main thread ended by Ctrl-C.
constexpr std::uint8_t nodeBits = 3;
constexpr std::uint8_t noNode = 0;
constexpr std::uint8_t openNode = 1;
constexpr std::uint8_t inheritedNode = 2;
constexpr std::uint8_t endedForGood = 4;
constexpr std::uint8_t interrupted = 8;
constexpr std::uint8_t endingNow = 16;
constexpr std::uint8_t ended = endedForGood | endingNow;
std::atomic<std::uint8_t> word{noNode};

void setNode(std::uint8_t node)
{
    std::uint8_t was = word.load();
    while (!word.compare_exchange_weak(was, static_cast<std::uint8_t>((was & ~nodeBits) | node))) {
    }
}

constexpr const char* notSentAfterInterrupt =
    "The call was not sent: the program is ending, its main thread ended by an interrupt (KeyboardInterrupt)";
constexpr const char* givenUpAfterInterrupt =
    "The call was given up as the program ends, its main thread ended by an interrupt (KeyboardInterrupt): it was "
    "sent, and may have run";
constexpr const char* givenUpSilent =
    "The call was given up as the program ends: its server found the board that it drives to have stopped "
    "answering; it was sent, and may still run there";

std::string contentUnreachableText(std::uint64_t storeId)
{
    return "Store with ID: " + std::to_string(storeId) +
           " was not mirrored: the program ended while no server had answered at the node's endpoints";
}

// What the servers reported of their elements' boards, from the answers of this process's calls:
// the elements whose latest answer said that their board stays silent, each with the number of the
// report. Replaced in a forked child (a thread of the parent may have held its lock).
struct Reports {
    std::mutex mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> silent;
    std::uint64_t count = 0;
    std::atomic<std::uint64_t> published{0};
    std::atomic<bool> any{false};
};
std::atomic<Reports*> reportsHere{new Reports};

Reports& reports() { return *reportsHere.load(); }

void reportSilent(const StoreRef& element)
{
    Reports& book = reports();
    const std::lock_guard lock(book.mutex);
    book.silent[{element.storeId, element.objId}] = ++book.count;
    book.published.store(book.count);
    book.any.store(true);
}

void reportAnswering(const StoreRef& element)
{
    Reports& book = reports();
    if (!book.any.load(std::memory_order_relaxed)) return;
    const std::lock_guard lock(book.mutex);
    book.silent.erase({element.storeId, element.objId});
    book.any.store(!book.silent.empty());
}

bool reportedSilentSince(const StoreRef& element, std::uint64_t before)
{
    Reports& book = reports();
    if (!book.any.load(std::memory_order_relaxed)) return false;
    const std::lock_guard lock(book.mutex);
    const auto it = book.silent.find({element.storeId, element.objId});
    return it != book.silent.end() && it->second > before;
}

// The ident of threading's main thread (0: not known yet), as PyThread_get_thread_ident gives it.
// Found under the lock; a forked child's is the thread that forked.
std::atomic<unsigned long> mainIdent{0};

bool onMainThread()
{
    unsigned long ident = mainIdent.load(std::memory_order_relaxed);
    if (ident == 0) {
        try {
            ident = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
        } catch (const py::error_already_set&) {
            return false;
        }
        mainIdent.store(ident, std::memory_order_relaxed);
    }
    return PyThread_get_thread_ident() == ident;
}

// With the lock held: whether the program's main thread ended by a KeyboardInterrupt that it did not
// catch (Python set sys.last_exc, or sys.last_value before 3.12, as it printed it).
bool endedByInterrupt()
{
    PyObject* last = PySys_GetObject("last_exc"); // borrowed
    if (last == nullptr || last == Py_None) last = PySys_GetObject("last_value");
    return last != nullptr && last != Py_None && PyErr_GivenExceptionMatches(last, PyExc_KeyboardInterrupt) != 0;
}

bool mainThreadAlive()
{
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading"); // borrowed
    if (threading == nullptr) return true; // no thread of threading's: nothing tells
    try {
        return py::handle(threading).attr("main_thread")().attr("is_alive")().cast<bool>();
    } catch (const py::error_already_set&) {
        return true;
    }
}

#if PY_VERSION_HEX >= 0x03090000
// What the threads' stacks show: whether the main module's own code (its frame, named "<module>",
// in the globals of "__main__") is on one of them, and whether a thread runs an event loop
// (run_until_complete) whose only tasks shut its default executor down, as asyncio.run and
// asyncio.Runner do at their end. Python marks its main thread stopped only once it has joined the
// workers of the thread pools (since 3.9), so that this is where the end shows while they run.
struct Stacks {
    bool mainModuleRuns = false;
    bool loopGivesUp = false;
};

py::object frameAttribute(PyFrameObject* frame, const char* name)
{
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(frame)).attr(name);
}

bool shutsItsExecutorDown(const py::handle& loop)
{
    py::module_ asyncio = py::module_::import("asyncio");
    if (!py::isinstance(loop, asyncio.attr("AbstractEventLoop"))) return false;
    const py::object tasks = asyncio.attr("all_tasks")(loop);
    bool any = false;
    for (const py::handle task : tasks) {
        const py::object coroutine = task.attr("get_coro")();
        if (!py::hasattr(coroutine, "__name__") ||
            py::str(coroutine.attr("__name__")).cast<std::string>() != "shutdown_default_executor")
            return false;
        any = true;
    }
    return any;
}

void lookAtFrame(PyFrameObject* frame, Stacks& found)
{
    const std::string name = py::str(frameAttribute(frame, "f_code").attr("co_name")).cast<std::string>();
    if (name == "<module>") {
        const py::object globals = frameAttribute(frame, "f_globals");
        if (PyDict_Check(globals.ptr())) {
            PyObject* module = PyDict_GetItemString(globals.ptr(), "__name__"); // borrowed
            if (module != nullptr && PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "__main__") == 0)
                found.mainModuleRuns = true;
        }
    } else if (name == "run_until_complete" && !found.loopGivesUp) {
        const py::object locals = frameAttribute(frame, "f_locals");
        if (py::isinstance<py::dict>(locals) || py::hasattr(locals, "get")) {
            const py::object loop = locals.attr("get")("self");
            if (!loop.is_none() && shutsItsExecutorDown(loop)) found.loopGivesUp = true;
        }
    }
}

Stacks lookAtTheStacks()
{
    Stacks found;
    for (PyThreadState* thread = PyInterpreterState_ThreadHead(PyInterpreterState_Get()); thread != nullptr;
         thread = PyThreadState_Next(thread)) {
        PyFrameObject* frame = PyThreadState_GetFrame(thread); // a new reference, or null
        while (frame != nullptr) {
            try {
                lookAtFrame(frame, found);
            } catch (const py::error_already_set&) {
                // A frame that tells nothing.
            }
            PyFrameObject* back = PyFrame_GetBack(frame);
            Py_DECREF(frame);
            frame = back;
        }
    }
    return found;
}
#endif

// Whether the main module's code was on a stack as the node was set up in this process: one forked
// from a thread other than the main one (a process pool's worker, say) runs none of it, and ends by
// its own way.
std::atomic<bool> mainModuleSeen{false};

// When a look last walked the stacks (0: never).
std::atomic<Clock::rep> walkedAt{0};

// With the lock held: where the program's end has come. The stacks are walked where `deep` (a wait that the end
// would end asks), or where the program's main thread may have ended by Ctrl-C; otherwise what the last walk found
// stays.
void look(bool deep)
{
    std::uint8_t end = 0;
    bool walked = false;
    const bool byInterrupt = endedByInterrupt();
    if (!mainThreadAlive()) end = endedForGood;
#if PY_VERSION_HEX >= 0x03090000
    // In the interpreter's prompt (sys.ps1) no module's code runs between the lines it reads.
    else if ((deep || byInterrupt) && PySys_GetObject("ps1") == nullptr) {
        const Stacks stacks = lookAtTheStacks();
        walked = true;
        walkedAt.store(Clock::now().time_since_epoch().count());
        if ((mainModuleSeen.load() && !stacks.mainModuleRuns) || stacks.loopGivesUp) end = endingNow;
    }
#endif
    if (end != 0 && byInterrupt) end |= interrupted;
    std::uint8_t was = word.load();
    for (;;) {
        // What holds for good stays so; what the stacks showed stays until they are walked again.
        std::uint8_t kept = nodeBits | endedForGood | interrupted | (walked ? 0 : endingNow);
        const auto next = static_cast<std::uint8_t>((was & kept) | end);
        if (word.compare_exchange_weak(was, next)) return;
    }
}

// The end has begun for good, whatever the threads show (the module's exit handler runs).
void programEnds()
{
    word.fetch_or(static_cast<std::uint8_t>(endedForGood | (endedByInterrupt() ? interrupted : 0)));
}

// One waiting thread at a time looks, at most this often.
constexpr std::chrono::milliseconds lookEvery{250};
std::atomic<Clock::rep> nextLook{0};

bool lookDue()
{
    if ((word.load(std::memory_order_relaxed) & endedForGood) != 0) return false;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep due = nextLook.load(std::memory_order_relaxed);
    return now >= due &&
           nextLook.compare_exchange_strong(
               due, now + std::chrono::duration_cast<Clock::duration>(lookEvery).count());
}

// A wait that the end would end needs the stacks walked within the last look's interval.
bool walkDue()
{
    if ((word.load(std::memory_order_relaxed) & endedForGood) != 0) return false;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    return now - walkedAt.load(std::memory_order_relaxed) >=
           std::chrono::duration_cast<Clock::duration>(lookEvery).count();
}

thread_local const Waiting* current = nullptr;

bool exitHandlerRegistered = false;

// The module's own exit handler: the end has begun whatever threading says (a program without
// threads of threading's). Run once: the exit handlers let go of it.
void registerExitHandler()
{
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        exitHandlerRegistered = false;
        programEnds();
    }));
    exitHandlerRegistered = true;
}

// After the interpreter has finalized: nothing of Python may be touched.
void closeAtTheVeryEnd()
{
    setNode(noNode);
    PythonNode::closeAtTheEnd();
}

void afterFork()
{
    // The child's node is the parent's; its main thread, the one that forked, runs on.
    std::uint8_t was = word.load();
    const std::uint8_t node = (was & nodeBits) == openNode ? inheritedNode : static_cast<std::uint8_t>(was & nodeBits);
    word.store(node);
    mainIdent.store(0);
    nextLook.store(0);
    walkedAt.store(0);
    mainModuleSeen.store(false);
    reportsHere.store(new Reports);
}
} // namespace

NodeState state() noexcept
{
    const std::uint8_t w = word.load();
    switch (w & nodeBits) {
    case inheritedNode: return NodeState::inherited;
    case openNode: return (w & ended) != 0 ? NodeState::ending : NodeState::open;
    default: return NodeState::closed;
    }
}

Pass enter(const remote::Element& proxy)
{
    Pass pass;
    pass.element = proxy.getReference();
    // The node is looked up again after each wait: it may have been replaced meanwhile.
    for (;;) {
        const std::uint8_t w = word.load();
        if ((w & nodeBits) == inheritedNode) throw std::runtime_error(inheritedNodeText);
        if (lookDue()) look(false);
        if ((word.load() & interrupted) != 0 && !onMainThread()) throw ConnectionLost(notSentAfterInterrupt);
        // Without a node, the proxy's channel is gone: its send raises the closed node's error.
        PythonNode* node = currentNode();
        if (node == nullptr) break;
        if (!node->reach(proxy, pass.epoch)) break;
        // The mirror's content is asked for again, the connection back: the call waits for it.
        const Waiting waiting(Waiting::Content{});
        node->awaitContentAgain(pass.element.storeId);
        checkThisWait();
    }
    pass.reportsBefore = reports().published.load();
    return pass;
}

void enterNode()
{
    if ((word.load() & nodeBits) == inheritedNode) throw std::runtime_error(inheritedNodeText);
}

std::shared_ptr<const remote::Hops> hopsTaken(const remote::Element& parent, const std::string& step)
{
    const remote::Origin* origin = parent.origin();
    if (!origin) return nullptr;
    // A hop of a hop was taken where the first one was.
    if (const remote::Hops* hops = parent.hops())
        return std::make_shared<const remote::Hops>(hops->takenIn, hops->text + "." + step);
    PythonNode* node = state() == NodeState::inherited ? nullptr : currentNode();
    const std::uint64_t epoch = node ? node->foundNow(parent) : origin->foundIn.load(std::memory_order_relaxed);
    return std::make_shared<const remote::Hops>(epoch, "\"" + bounded(origin->name) + "\"." + step);
}

Waiting::Waiting(const Pass& pass) : previous_(current), main_(onMainThread()), pass_(&pass), check_(&checkThisWait)
{
    current = this;
}

Waiting::Waiting(Content content)
    : previous_(current), main_(onMainThread()), content_(content), check_(&checkThisWait)
{
    current = this;
}

Waiting::~Waiting() { current = previous_; }

void Waiting::answered() const noexcept
{
    if (pass_ == nullptr) return;
    try {
        reportAnswering(pass_->element);
    } catch (...) {
    }
}

void Waiting::failed(std::exception_ptr error) const noexcept
{
    if (pass_ == nullptr || !error) return;
    try {
        std::rethrow_exception(error);
    } catch (const BoardSilent&) {
        try {
            reportSilent(pass_->element);
        } catch (...) {
        }
    } catch (const ConnectionLost&) {
        // Nothing of the board: the call did not reach its server, or was given up.
    } catch (const CallTimedOut&) {
    } catch (const RemoteError&) {
        answered(); // the server answered an error of the element's own
    } catch (...) {
    }
}

// The check of the calling thread's wait, between its slices (ScopedWaitCheck): on the main thread
// the signal handlers run (Ctrl-C's KeyboardInterrupt ends the wait); any thread may look whether
// the program's end has begun; what the gate cannot let be answered any more ends.
void checkThisWait()
{
    const Waiting* waiting = current;
    if (waiting == nullptr) return;
    const bool main = waiting->main_;
    // What would end this wait once the program's end has begun: its element's board reported silent since
    // it was sent, or no server ever answered the node it asks for content.
    const bool silent =
        waiting->pass_ != nullptr && reportedSilentSince(waiting->pass_->element, waiting->pass_->reportsBefore);
    const Waiting::Content& content = waiting->content_;
    const bool unreachable = content.node != nullptr && content.node->awaitsFirstConnection();
    const bool deep = (silent || unreachable) && walkDue();
    if (main) {
        const InterpreterHeld held;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (lookDue() || deep) look(deep);
    } else if ((lookDue() || deep) && python::detail::interpreterRunning()) {
        const InterpreterHeld held;
        look(deep);
    }
    const std::uint8_t w = word.load();
    if ((w & ended) == 0) return;
    if ((w & interrupted) != 0 && !main) throw ConnectionLost(givenUpAfterInterrupt);
    if (silent) throw ConnectionLost(givenUpSilent);
    if (unreachable) throw ConnectionLost(contentUnreachableText(content.storeId));
}

void watchTheProgramsEnd()
{
    static bool watching = false;
    if (watching) return;
    watching = true;
    registerExitHandler();
    // After every exit handler and the interpreter's finalization, whatever their order.
    if (Py_AtExit(&closeAtTheVeryEnd) != 0) std::atexit(&closeAtTheVeryEnd);
    process::afterFork(&afterFork);
}

void nodeSetUp()
{
    // A program that ran its exit handlers itself (a harness) and goes on is not ending.
    if ((word.load() & ended) != 0 && mainThreadAlive())
        word.fetch_and(static_cast<std::uint8_t>(~(ended | interrupted)));
    nextLook.store(0);
#if PY_VERSION_HEX >= 0x03090000
    if (!mainModuleSeen.load()) mainModuleSeen.store(lookAtTheStacks().mainModuleRuns);
#endif
    setNode(openNode);
    Reports& book = reports();
    {
        const std::lock_guard lock(book.mutex);
        book.silent.clear();
        book.any.store(false);
    }
    if (!exitHandlerRegistered) registerExitHandler();
}

namespace detail {
void throwNodeClosedDuringCall() { throw ConnectionLost("The node closed before the remote answer came"); }
} // namespace detail

} // namespace kestrum::python::gate
