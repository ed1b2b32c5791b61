#include "kestrum/python/InterpreterLock.hpp"

#include <atomic>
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
std::atomic<bool> exiting{false};
std::atomic<std::thread::id> exitingThread{};

bool exitingElsewhere() noexcept
{
    return exiting.load(std::memory_order_acquire) && exitingThread.load() != std::this_thread::get_id();
}
} // namespace

void beginExit() noexcept
{
    exitingThread.store(std::this_thread::get_id());
    exiting.store(true, std::memory_order_release);
}

bool exitBegun() noexcept { return exiting.load(std::memory_order_acquire); }

void parkIfExitingElsewhere() noexcept
{
    if (!exitingElsewhere()) return;
    if (detail::interpreterRunning() && PyGILState_Check()) PyEval_SaveThread();
    parkForGood();
}

namespace {
// The finalization may begin between the check and the request: CPython then ends the
// thread by unwinding it, which is caught here, before any frame that may not throw,
// and never let go on.
void retake(PyThreadState* state, InterpreterReleased::AtExit atExit)
{
    if (!detail::interpreterRunning()) parkForGood();
    if (atExit == InterpreterReleased::AtExit::park && exitingElsewhere()) parkForGood();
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

InterpreterReleased::InterpreterReleased(AtExit atExit) : state_(PyEval_SaveThread()), atExit_(atExit) {}

InterpreterReleased::~InterpreterReleased() { retake(state_, atExit_); }

InterpreterHeld::InterpreterHeld() : state_(take()) {}

InterpreterHeld::~InterpreterHeld() { PyGILState_Release(state_); }

} // namespace kestrum::python
