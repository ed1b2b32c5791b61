#include "kestrum/python/ProgramEnd.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

#include <pybind11/eval.h>

#include "kestrum/python/InterpreterLock.hpp"
#include "kestrum/python/PythonNode.hpp"

namespace py = pybind11;

namespace kestrum::python {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds lookInterval{250};

// What the look finds, as (ended, the main thread's ident, the threads whose calls are given up).
// Only what threading, concurrent.futures and asyncio keep of their own state tells it: each name
// is looked up where it may be missing, and a look that fails finds nothing.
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
// Some loop gives its executor's calls up: its threads look whether they are among them.
std::atomic<bool> givingUp{false};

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

void lookAtTheProgram()
{
    try {
        const py::tuple found = py::reinterpret_borrow<py::object>(look())();
        if (found[0].cast<bool>() && !exitBegun()) closeNodeAtProgramEnd(found[1].cast<unsigned long>());
        py::object threads = found[2];
        Py_XDECREF(givenUpThreads);
        givenUpThreads = threads.release().ptr();
        givingUp.store(PyObject_Length(givenUpThreads) > 0);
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
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep due = nextLook.load(std::memory_order_relaxed);
    const Clock::rep interval = std::chrono::duration_cast<Clock::duration>(lookInterval).count();
    const bool looking = now >= due && nextLook.compare_exchange_strong(due, now + interval);
    if (!looking && !givingUp.load(std::memory_order_relaxed)) return;
    if (!detail::interpreterRunning()) return;
    const InterpreterHeld held;
    if (looking) lookAtTheProgram();
    refuseIfExitingElsewhere();
    if (givingUp.load(std::memory_order_relaxed) && givenUpHere()) raiseGivenUp();
}

void refuseIfGivenUp()
{
    if (givingUp.load(std::memory_order_relaxed) && givenUpHere()) raiseGivenUp();
}

} // namespace kestrum::python
