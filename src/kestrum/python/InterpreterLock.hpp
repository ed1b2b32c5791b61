#pragma once
// Letting go of the interpreter lock and taking it back on any thread, for a program that
// may be exiting meanwhile. A thread that asks for the lock once the interpreter
// finalizes is ended inside the request by CPython (pthread_exit before 3.14), and the
// unwinding of its stack aborts the process where it meets a frame that may not throw
// (a destructor, such as that of pybind11's lock guards). These guards park such a
// thread for good instead: the process is ending, and nothing of the thread is unwound.
#include <pybind11/pybind11.h>

namespace kestrum::python {

namespace detail {
// Whether the interpreter is up and not finalizing.
bool interpreterRunning();
} // namespace detail

// Does not return: the calling thread sleeps until the process ends.
[[noreturn]] void parkForGood() noexcept;

// The lock let go of for the guard's scope, by a thread that holds it.
class InterpreterReleased {
public:
    InterpreterReleased();
    ~InterpreterReleased();
    InterpreterReleased(const InterpreterReleased&) = delete;
    InterpreterReleased& operator=(const InterpreterReleased&) = delete;

private:
    PyThreadState* state_;
};

// The lock held for the guard's scope, by a thread of Python's or any other.
class InterpreterHeld {
public:
    InterpreterHeld();
    ~InterpreterHeld();
    InterpreterHeld(const InterpreterHeld&) = delete;
    InterpreterHeld& operator=(const InterpreterHeld&) = delete;

private:
    PyGILState_STATE state_;
};

} // namespace kestrum::python
