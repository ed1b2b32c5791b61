#pragma once
// Letting go of the interpreter lock and taking it back on any thread, for a program that
// may be exiting meanwhile. A thread that asks for the lock once the interpreter
// finalizes is ended inside the request by CPython (pthread_exit before 3.14), and the
// unwinding of its stack aborts the process where it meets a frame that may not throw
// (a destructor, such as that of pybind11's lock guards). These guards park such a
// thread for good instead: the process is ending, and nothing of the thread is unwound.
#include <cstdint>
#include <stdexcept>

#include "kestrum/python/Pybind11.hpp"

namespace kestrum::python {

namespace detail {
// Whether the interpreter is up and not finalizing.
bool interpreterRunning();
} // namespace detail

// Does not return: the calling thread sleeps until the process ends.
[[noreturn]] void parkForGood() noexcept;

// What a call of another thread raises once the program's exit has begun: in Python
// ostrel.NodeExited, a SystemExit.
class NodeExited : public std::runtime_error {
public:
    NodeExited();
};

// Defines NodeExited in the module, and what it becomes in Python. Defined last: the
// module's classes keep their order.
void defineNodeExited(pybind11::module_& module);

// The program's exit has begun on the calling thread: the node's exit hook calls it, with
// the interpreter lock held, before it closes the node. From then on a proxy's call on
// any other thread raises NodeExited, a wait in progress too once it has the lock back (on a
// thread that Python joins, the closed node's ConnectionLost: endWaitIfExitedSince).
// The exit handlers that run after the node's (those registered before the module was
// imported) may join such a thread or take a lock that it holds around its call; a
// SystemExit runs the thread's `finally` and `with` blocks and passes the handlers that
// catch Exception. Its end is kept silent (threading's excepthook leaves only
// SystemExit itself so): a traceback printed while the interpreter finalizes can abort
// the exit, where CPython finds a daemon thread holding sys.stderr's lock.
void beginExit();
// The same, for the exit of a program whose main thread has ended: `exitingThread` (that thread's
// ident, as threading gives it) runs the exit handlers, and the calling thread's calls are
// refused as another's.
void beginExit(unsigned long exitingThread);
bool exitBegun() noexcept;
// The exit is over for the node it closed: a program that ran its exit handlers itself
// and sets up a node again goes on normally.
void endExit() noexcept;
// Throws NodeExited where the exit began on another thread.
void refuseIfExitingElsewhere();
// How many exits have begun. A wait that began before one and ends after it ends with
// NodeExited also once the exit is over: the node it waited on is the one the exit closed.
std::uint64_t exitsBegun() noexcept;
void refuseIfExitedSince(std::uint64_t exitsBefore);
// refuseIfExitedSince for a wait that the exit may have cut (needs the interpreter lock): on a
// daemon thread it raises NodeExited, as everything after the exit began; on a thread that Python
// waits for (it joins it before it ends) the closed node's ConnectionLost, which the thread's own
// code may handle as any lost server: its next call raises NodeExited.
void endWaitIfExitedSince(std::uint64_t exitsBefore);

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
