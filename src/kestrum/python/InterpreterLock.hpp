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
// Whether the interpreter is up and not finalizing.
bool interpreterRunning();
} // namespace detail

// Does not return: the calling thread sleeps until the process ends.
[[noreturn]] void parkForGood() noexcept;

// The program's exit has begun on the calling thread: the node's exit hook calls it
// before it closes the node. From then on a proxy's call on any other thread parks that
// thread instead of going back into Python with its answer or its error: a daemon
// thread whose call raised would print its traceback while the interpreter finalizes,
// and CPython aborts the exit where it finds such a thread holding sys.stderr's lock.
void beginExit() noexcept;
bool exitBegun() noexcept;
// Parks the calling thread, where the exit began on another thread. Lets go of the
// interpreter lock first where the thread holds it.
void parkIfExitingElsewhere() noexcept;

// The lock let go of for the guard's scope, by a thread that holds it.
class InterpreterReleased {
public:
    // What a thread other than the exiting one does at the scope's end once the exit
    // has begun: take the lock back, or park (a proxy's wait).
    enum class AtExit { retake, park };

    explicit InterpreterReleased(AtExit atExit = AtExit::retake);
    ~InterpreterReleased();
    InterpreterReleased(const InterpreterReleased&) = delete;
    InterpreterReleased& operator=(const InterpreterReleased&) = delete;

private:
    PyThreadState* state_;
    AtExit atExit_;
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
