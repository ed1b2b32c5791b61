#include "kestrum/python/InterpreterLock.hpp"

#include <atomic>
#include <chrono>
#include <cxxabi.h>
#include <exception>
#include <string>
#include <thread>

#include "kestrum/remote/Element.hpp"

namespace py = pybind11;

namespace kestrum::python {

namespace detail {
bool interpreterRunning()
{
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsInitialized() && !Py_IsFinalizing();
#else
    return Py_IsInitialized() && !_Py_IsFinalizing();
#endif
}
} // namespace detail

void parkForGood() noexcept
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

NodeExited::NodeExited() : std::runtime_error(remote::closedNodeText) {}

namespace {
std::atomic<bool> exiting{false};
// The ident of the thread that runs the exit handlers, as threading gives it (0 for none).
std::atomic<unsigned long> exitingThread{0};
std::atomic<std::uint64_t> exits{0};

// Owned for the life of the process: never let go of after the interpreter has ended.
PyObject* nodeExitedType = nullptr;
PyObject* exitedThreadFilter = nullptr;

bool exitingElsewhere() noexcept
{
    return exiting.load(std::memory_order_acquire) && exitingThread.load() != PyThread_get_thread_ident();
}

bool isNodeExited(const py::handle type)
{
    return nodeExitedType && PyType_Check(type.ptr()) &&
           PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type.ptr()),
                            reinterpret_cast<PyTypeObject*>(nodeExitedType));
}

// threading's excepthook prints the traceback of any exception that ends a thread but
// SystemExit itself; in front of it, the hook leaves NodeExited silent too.
void silenceExitedThreads()
{
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading");
    if (!threading) return; // no thread of threading's to end
    py::object module = py::reinterpret_borrow<py::object>(threading);
    py::object previous = module.attr("excepthook");
    if (previous.ptr() == exitedThreadFilter) return;
    py::cpp_function filter(
        [previous](py::handle arguments) -> py::object {
            if (isNodeExited(arguments.attr("exc_type"))) return py::none();
            return previous(arguments);
        },
        py::name("excepthook"));
    module.attr("excepthook") = filter;
    Py_XDECREF(exitedThreadFilter);
    exitedThreadFilter = filter.release().ptr();
}
} // namespace

void defineNodeExited(py::module_& module)
{
    const std::string name = py::str(module.attr("__name__")).cast<std::string>() + ".NodeExited";
    PyObject* type = PyErr_NewExceptionWithDoc(
        name.c_str(),
        "Raised by a call on a thread other than the one that exits the program, once the exit has "
        "begun: the node is closed. A SystemExit, so that it ends the thread without a traceback. (A call "
        "that was waiting when the exit began, on a thread that Python waits for before the program ends, "
        "raises ConnectionLostError instead.)",
        PyExc_SystemExit, nullptr);
    if (!type) throw py::error_already_set();
    nodeExitedType = type;
    module.attr("NodeExited") = py::reinterpret_borrow<py::object>(type);
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const NodeExited& exited) {
            PyErr_SetString(nodeExitedType, exited.what());
        }
    });
}

void beginExit() { beginExit(PyThread_get_thread_ident()); }

void beginExit(unsigned long thread)
{
    try {
        silenceExitedThreads();
    } catch (const std::exception&) {
        // The exit goes on all the same; a thread it ends may then print its traceback.
        PyErr_Clear();
    }
    exitingThread.store(thread);
    exits.fetch_add(1);
    exiting.store(true, std::memory_order_release);
}

bool exitBegun() noexcept { return exiting.load(std::memory_order_acquire); }

void endExit() noexcept
{
    exiting.store(false, std::memory_order_release);
    exitingThread.store(0);
}

void refuseIfExitingElsewhere()
{
    if (exitingElsewhere()) throw NodeExited();
}

std::uint64_t exitsBegun() noexcept { return exits.load(); }

void refuseIfExitedSince(std::uint64_t exitsBefore)
{
    if (exitingElsewhere() || exits.load() != exitsBefore) throw NodeExited();
}

namespace {
// Whether Python waits for the calling thread before the process ends: a thread of threading's
// that is not a daemon (one started outside threading is taken for a daemon, as threading does).
bool joinedAtExit()
{
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading");
    if (!threading) return false;
    try {
        return !py::handle(threading).attr("current_thread")().attr("daemon").cast<bool>();
    } catch (const py::error_already_set&) {
        return false;
    }
}
} // namespace

void endWaitIfExitedSince(std::uint64_t exitsBefore)
{
    if (!exitingElsewhere() && exits.load() == exitsBefore) return;
    if (joinedAtExit()) throw ConnectionLost(remote::closedNodeText);
    throw NodeExited();
}

namespace {
// The finalization may begin between the check and the request: CPython then ends the
// thread by unwinding it, which is caught here, before any frame that may not throw,
// and never let go on.
void retake(PyThreadState* state)
{
    if (!detail::interpreterRunning()) parkForGood();
    try {
        PyEval_RestoreThread(state);
    } catch (abi::__forced_unwind&) {
        parkForGood();
    }
}

PyGILState_STATE take()
{
    if (!detail::interpreterRunning()) parkForGood();
    try {
        return PyGILState_Ensure();
    } catch (abi::__forced_unwind&) {
        parkForGood();
    }
}
} // namespace

namespace {
// This thread's guards that kept the lock, made while the interpreter finalizes. Only the thread
// that finalizes it holds the lock then (a destructor that the finalization runs may call a proxy
// or a waiting row): any other that asks for it is ended or parked, and so would this one be, the
// process never ending, were it to let the lock go and ask for it back.
thread_local int keptLocks = 0;
} // namespace

InterpreterReleased::InterpreterReleased() : state_(detail::interpreterRunning() ? PyEval_SaveThread() : nullptr)
{
    if (state_ == nullptr) ++keptLocks;
}

InterpreterReleased::~InterpreterReleased()
{
    if (state_ == nullptr) --keptLocks;
    else retake(state_);
}

// Inside a guard that kept the lock, nothing is taken or let go of: the count is the same at
// the guard's end as at its start.
InterpreterHeld::InterpreterHeld() : state_(keptLocks == 0 ? take() : PyGILState_LOCKED) {}

InterpreterHeld::~InterpreterHeld()
{
    if (keptLocks == 0) PyGILState_Release(state_);
}

} // namespace kestrum::python
