#pragma once
// Letting go of the interpreter lock and taking it back on any thread, for a program that
// may be exiting meanwhile. A thread that asks for the lock once the interpreter
// finalizes is ended inside the request by CPython (pthread_exit before 3.14), and the
// unwinding of its stack aborts the process where it meets a frame that may not throw
// (a destructor, such as that of pybind11's lock guards). These guards park such a
// thread for good instead: the process is ending, and nothing of the thread is unwound.

#include "kestrum/python/Pybind11.hpp"

namespace kestrum::python {

namespace detail {
// Whether the interpreter is up and not finalizing (Python marks it uninitialized as it begins to
// finalize, before it destroys the modules).
bool interpreterRunning();
} // namespace detail

// Does not return: the calling thread sleeps until the process ends.
[[noreturn]] void parkForGood() noexcept;

// Defines ostrel.NodeExited, a SystemExit, in the module. No call raises it any more (the node stays
// until the program's exit handlers have run, and what the program's end gives up raises
// ConnectionLostError): it stays for the programs that name it. Defined last: the module's classes
// keep their order.
void defineNodeExited(pybind11::module_& module);

// The lock let go of for the guard's scope, by a thread that holds it, and taken back at the end, or the thread
// parks where the interpreter finalizes meanwhile. Made as it finalizes (a destructor's call), it keeps the lock.
class InterpreterReleased {
public:
    InterpreterReleased();
    ~InterpreterReleased();
    InterpreterReleased(const InterpreterReleased&) = delete;
    InterpreterReleased& operator=(const InterpreterReleased&) = delete;

private:
    PyThreadState* state_;
};

// The lock held for the guard's scope, by a thread of Python's or any other. A thread that has no
// thread state of Python's is given one for the scope (before Python 3.12, made where a fork waits
// for it).
class InterpreterHeld {
public:
    InterpreterHeld();
    ~InterpreterHeld();
    InterpreterHeld(const InterpreterHeld&) = delete;
    InterpreterHeld& operator=(const InterpreterHeld&) = delete;

private:
    PyGILState_STATE state_ = PyGILState_LOCKED;
    // The thread state made for this scope, deleted at its end; null where the thread had one, or
    // PyGILState_Ensure made it.
    PyThreadState* made_ = nullptr;
};

} // namespace kestrum::python
