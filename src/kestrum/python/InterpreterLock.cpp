#include "kestrum/python/InterpreterLock.hpp"

#include <chrono>
#include <cxxabi.h>
#include <string>
#include <thread>

#include "process/Forks.hpp"

namespace py = pybind11;

namespace kestrum::python {

namespace detail {
bool interpreterRunning()
{
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsInitialized() && !Py_IsFinalizing();
#else
    return Py_IsInitialized() != 0;
#endif
}
} // namespace detail

void parkForGood() noexcept
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void defineNodeExited(py::module_& module)
{
    const std::string name = py::str(module.attr("__name__")).cast<std::string>() + ".NodeExited";
    PyObject* type = PyErr_NewExceptionWithDoc(
        name.c_str(),
        "A SystemExit that no call raises any more: the node stays until the program's exit handlers have run, "
        "and a call that the program's end gives up raises ConnectionLostError. Kept for programs that name it.",
        PyExc_SystemExit, nullptr);
    if (!type) throw py::error_already_set();
    // Owned for the life of the process: never let go of after the interpreter has ended.
    module.attr("NodeExited") = py::reinterpret_borrow<py::object>(type);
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

#if PY_VERSION_HEX < 0x030C0000
// A thread state for a thread that has none, bound to it. Made inside a stretch that a fork waits
// for: making one takes the interpreter's lock on its list of thread states without the
// interpreter lock (as PyGILState_Ensure would), and Python before 3.12 takes that lock again in
// a child of os.fork before it resets it: a child forked meanwhile would hang for good. (Later
// Pythons reset it first, and 3.13 holds it across the fork: a fork that waited for a thread
// making its state there would wait for good.)
PyThreadState* makeState()
{
    if (!detail::interpreterRunning()) parkForGood();
    PyThreadState* state = nullptr;
    {
        const process::ForkWaited brief;
        state = PyThreadState_New(PyInterpreterState_Main());
    }
    // Out of memory, where PyGILState_Ensure ends the process; parked outside, as forks wait for
    // every thread inside.
    if (state == nullptr) parkForGood();
    return state;
}
#endif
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
InterpreterHeld::InterpreterHeld()
{
    if (keptLocks != 0) return;
#if PY_VERSION_HEX < 0x030C0000
    if (PyGILState_GetThisThreadState() == nullptr) {
        made_ = makeState();
        retake(made_);
        return;
    }
#endif
    state_ = take();
}

InterpreterHeld::~InterpreterHeld()
{
    if (made_ != nullptr) {
        // What PyGILState_Release does for a state that it made: deleting it lets the lock go.
        PyThreadState_Clear(made_);
        PyThreadState_DeleteCurrent();
    } else if (keptLocks == 0) {
        PyGILState_Release(state_);
    }
}

} // namespace kestrum::python
