#include "kestrum/python/ProgramEnd.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <pybind11/eval.h>

#include "kestrum/python/InterpreterLock.hpp"
#include "kestrum/python/PythonNode.hpp"
#include "kestrum/remote/RPCFuture.hpp"
#include "kestrum/remote/WaitBegan.hpp"

namespace py = pybind11;

namespace kestrum::python {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds lookInterval{250};
// How long a wait may go on once its program has ended, or once its loop gave its executor's calls
// up: Python finishes such work before the program ends, and what a server answers within this is
// answered; a wait past it ends, and with it every other.
constexpr std::chrono::milliseconds lastingWait{1000};

constexpr const char* lookSource = R"(
import sys

def look():
    modules = sys.modules
    threading = modules.get("threading")
    if threading is None:
        return False, 0, ()
    main = threading.main_thread()
    threads = threading.enumerate()
    ended = bool(getattr(threading, "_SHUTTING_DOWN", False)) or not main.is_alive()
    if ended and getattr(sys, "last_exc", None) is None and getattr(sys, "last_value", None) is None:
        pools = [getattr(modules.get("concurrent.futures.thread"), "_threads_queues", {}),
                 getattr(modules.get("concurrent.futures.process"), "_threads_wakeups", {})]
        ended = all(thread is main or thread.daemon or any(thread in pool for pool in pools) for thread in threads)
    given_up = ()
    asyncio = modules.get("asyncio")
    if not ended and asyncio is not None:
        for thread in threads:
            shutdown = getattr(thread, "_target", None)
            loop = getattr(shutdown, "__self__", None)
            if getattr(shutdown, "__name__", None) != "_do_shutdown" or not isinstance(loop, asyncio.AbstractEventLoop):
                continue
            if any(getattr(task.get_coro(), "__name__", None) != "shutdown_default_executor"
                   for task in asyncio.all_tasks(loop)):
                continue
            given_up += tuple(getattr(getattr(loop, "_default_executor", None), "_threads", ()))
    return ended, main.ident, given_up
)";

constexpr const char* givenUpText =
    "The call was given up: the event loop that ran it in its default executor is shutting that executor "
    "down, and nothing awaits its answer any more";

std::atomic<Clock::rep> nextLook{0};
// When a look first found the program ended (0: the last look did not), and its main thread.
std::atomic<Clock::rep> endedSince{0};
std::atomic<unsigned long> endedMain{0};
// Some loop gives its executor's calls up: its threads look whether they are among them. Since
// when, and whether a wait of theirs lasted past lastingWait since, so that their later calls are
// refused at once.
std::atomic<bool> givingUp{false};
std::atomic<Clock::rep> givingUpSince{0};
std::atomic<bool> givenUpCut{false};
// When the main thread last looked between the slices of a wait of its own.
std::atomic<Clock::rep> mainWaitedAt{0};

Clock::rep ticks(Clock::time_point at) { return at.time_since_epoch().count(); }

// Whether the calling thread's wait has lasted past lastingWait both since `since` (0: never) and
// since it began.
bool lastedSince(Clock::rep since, Clock::time_point now)
{
    if (since == 0) return false;
    const Clock::rep from = std::max(since, ticks(waitBegan()));
    return ticks(now) - from >= std::chrono::duration_cast<Clock::duration>(lastingWait).count();
}

// Under the interpreter lock; owned for the life of the process.
PyObject* lookFunction = nullptr;
PyObject* givenUpThreads = nullptr;

PyObject* look()
{
    if (!lookFunction) {
        py::dict scope;
        py::exec(lookSource, scope);
        lookFunction = py::object(scope["look"]).release().ptr();
    }
    return lookFunction;
}

// Whether any of `threads` is in `before` (a tuple of threads, or null).
bool anyIn(const py::object& threads, PyObject* before)
{
    if (!before) return false;
    for (const py::handle thread : threads) {
        const int found = PySequence_Contains(before, thread.ptr());
        if (found < 0) throw py::error_already_set();
        if (found == 1) return true;
    }
    return false;
}

// The main thread waits now: it looked within the last few slices of its wait.
bool mainThreadWaitsNow(Clock::time_point now)
{
    const Clock::rep at = mainWaitedAt.load(std::memory_order_relaxed);
    const auto recent = std::chrono::duration_cast<Clock::duration>(4 * ScopedWaitCheck::waitCheckSlice);
    return at != 0 && ticks(now) - at < recent.count();
}

void lookAtTheProgram(Clock::time_point now)
{
    try {
        const py::tuple found = py::reinterpret_borrow<py::object>(look())();
        if (found[0].cast<bool>()) {
            endedMain.store(found[1].cast<unsigned long>());
            Clock::rep none = 0;
            endedSince.compare_exchange_strong(none, ticks(now));
        } else {
            endedSince.store(0);
        }
        py::object threads = found[2];
        const bool giving = PyObject_Length(threads.ptr()) > 0;
        // Another loop's threads (none of those given up before): its giving up starts now.
        if (giving && !(givingUp.load() && anyIn(threads, givenUpThreads))) {
            givingUpSince.store(ticks(now));
            givenUpCut.store(false);
        }
        if (!giving) {
            givingUpSince.store(0);
            givenUpCut.store(false);
        }
        Py_XDECREF(givenUpThreads);
        givenUpThreads = threads.release().ptr();
        givingUp.store(giving);
    } catch (const py::error_already_set&) {
        // Nothing found this time.
    }
}

bool givenUpHere()
{
    if (!givenUpThreads) return false;
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading");
    PyObject* asyncio = PyDict_GetItemString(PyImport_GetModuleDict(), "asyncio");
    if (!threading || !asyncio) return false;
    try {
        const py::object current = py::handle(threading).attr("current_thread")();
        const int found = PySequence_Contains(givenUpThreads, current.ptr());
        if (found < 0) throw py::error_already_set();
        return found == 1;
    } catch (const py::error_already_set&) {
        return false;
    }
}

[[noreturn]] void raiseGivenUp()
{
    PyObject* asyncio = PyDict_GetItemString(PyImport_GetModuleDict(), "asyncio");
    PyErr_SetString(py::handle(asyncio).attr("CancelledError").ptr(), givenUpText);
    throw py::error_already_set();
}
} // namespace

void checkProgramWhileWaiting()
{
    // The exit began: the wait ends, and its waiter raises what the exit gives its thread.
    refuseIfExitingElsewhere();
    const Clock::time_point at = Clock::now();
    const Clock::rep now = ticks(at);
    Clock::rep due = nextLook.load(std::memory_order_relaxed);
    const Clock::rep interval = std::chrono::duration_cast<Clock::duration>(lookInterval).count();
    const bool looking = now >= due && nextLook.compare_exchange_strong(due, now + interval);
    const auto cutsHere = [&] {
        return givingUp.load(std::memory_order_relaxed) &&
               (givenUpCut.load(std::memory_order_relaxed) || lastedSince(givingUpSince.load(), at));
    };
    if (!looking && !lastedSince(endedSince.load(), at) && !cutsHere()) return;
    if (!detail::interpreterRunning()) return;
    const InterpreterHeld held;
    if (looking) lookAtTheProgram(at);
    // Nothing will take the answers, and this one has been waited for long enough.
    if (lastedSince(endedSince.load(), at) && !mainThreadWaitsNow(at) && !exitBegun())
        closeNodeAtProgramEnd(endedMain.load());
    refuseIfExitingElsewhere();
    if (cutsHere() && givenUpHere()) {
        givenUpCut.store(true);
        raiseGivenUp();
    }
}

void refuseIfGivenUp()
{
    if (givenUpCut.load(std::memory_order_relaxed) && givingUp.load(std::memory_order_relaxed) && givenUpHere())
        raiseGivenUp();
}

void mainThreadWaits() noexcept { mainWaitedAt.store(ticks(Clock::now()), std::memory_order_relaxed); }

} // namespace kestrum::python
