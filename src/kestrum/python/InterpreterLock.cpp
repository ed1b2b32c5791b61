#include "kestrum/python/InterpreterLock.hpp"

#include <chrono>
#include <cxxabi.h>
#include <thread>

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

InterpreterReleased::InterpreterReleased() : state_(PyEval_SaveThread()) {}

InterpreterReleased::~InterpreterReleased() { retake(state_); }

InterpreterHeld::InterpreterHeld() : state_(take()) {}

InterpreterHeld::~InterpreterHeld() { PyGILState_Release(state_); }

} // namespace kestrum::python
