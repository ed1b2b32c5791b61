#pragma once
// The one way into the interpreter's node: every proxy call (a member's get and set, a method's
// call, a property's get and set), open_remote_node and close_remote_node pass the gate once, and
// each wait for an answer runs under the gate's check. The gate owns the node's state as one value
// and the rule of the program's end.
//
// The node's state, as a call finds it:
// - closed: no node is set up (none yet, or the last one closed at the very end of the program);
//   a proxy's call raises the closed node's error, as its channel is gone.
// - inherited: the node came with a fork from the parent (process/Forks.hpp): nothing goes out
//   through it, and every entry raises RuntimeError saying what to do instead.
// - open: calls go to the element their proxy was made for, as the node's mirrors say
//   (PythonNode::reach): the gate hands the call the epoch to send it in.
// - ending: the program's end has begun. Calls go on as when open: the node stays until every
//   exit handler of the program has run, whatever their order, and the interpreter has finalized,
//   and Python waits for work it was left (thread pools' and executors' futures, the program's
//   threads, asyncio.run's default executor), which is answered as long as its server answers and
//   the board it drives does not stay silent. What cannot be answered ends:
//   - a wait for a call whose element's board its server reported, after the call was sent, to
//     stay silent (the answer of another call of that element said so), at once;
//   - a wait of open_remote_node for a server that has never answered at the node's endpoints;
//   - where the program's main thread ended by Ctrl-C (a KeyboardInterrupt it did not catch), the
//     waits of every other thread, and their later calls are not sent.
//   A wait for a server that stopped answering ends with the connection's loss, at the heartbeat's
//   time-out, as always. What ends raises ConnectionLostError (an Exception, on every thread),
//   whose text says whether the call was sent, and so may have run.
//
// The program's end begins once its main thread has ended (threading's main thread is no longer
// alive: Python then joins the program's threads and its pools' workers, and runs the exit
// handlers), as a wait sees when it looks, or when the module's own exit handler runs. At the very
// end, after the interpreter has finalized (Py_AtExit), the node is closed without the interpreter;
// a daemon thread still in a call then waits for good, as Python leaves its daemons.
#include <cstdint>
#include <exception>
#include <future>
#include <type_traits>
#include <utility>

#include "kestrum/python/InterpreterLock.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/wire/StoreRef.hpp"

namespace kestrum::python {
class PythonNode;
}

namespace kestrum::python::gate {

enum class NodeState { open, inherited, ending, closed };
NodeState state() noexcept;

// A call the gate let in: the epoch it is sent in (remote::Element::send), its element, and the
// count of board-silence reports when it was let in (it is sent right after, under the same lock).
struct Pass {
    std::uint64_t epoch = 0;
    StoreRef element{};
    std::uint64_t reportsBefore = 0;
};

// A proxy's call: raises what keeps it from its element (an inherited node, a mirror closed or out
// of date, the program's end after Ctrl-C), waits with the lock let go while the mirror's content
// is asked for again, and returns the pass. Needs the interpreter lock, which the caller keeps
// until it has sent the call.
Pass enter(const remote::Element& proxy);

// open_remote_node's and close_remote_node's: raises for an inherited node. Needs the lock.
void enterNode();

// What a proxy taken through one more hop knows of where its hops lead (remote::Hops): null for a
// parent whose maker knew nothing of its element. Needs the lock.
std::shared_ptr<const remote::Hops> hopsTaken(const remote::Element& parent, const std::string& step);

// The scope of one wait, on the waiting thread: the wait's check (checkThisWait) looks at signals
// (on the main thread) and at the program's end, and ends the wait where the gate says it cannot be
// answered. For a call's answer (the pass), or for a node's content (open_remote_node's, or the
// content a call waits for while its mirror asks for it again). Made with the interpreter lock held.
class Waiting {
public:
    explicit Waiting(const Pass& pass);
    struct Content {
        // The node that asks for the content of that store (open_remote_node), or null.
        PythonNode* node = nullptr;
        std::uint64_t storeId = 0;
    };
    explicit Waiting(Content content);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    // What the answer said of the board: an answer or an error of the server's own clears what a
    // report of silence said of the element; a report of silence (BoardSilent) records it.
    void answered() const noexcept;
    void failed(std::exception_ptr error) const noexcept;

private:
    const Waiting* previous_;
    const bool main_;
    const Pass* pass_ = nullptr;
    Content content_;
    ScopedWaitCheck check_;

    friend void checkThisWait();
};

// The check of the calling thread's wait (the innermost Waiting), with or without the lock: throws
// what ends the wait (the KeyboardInterrupt of a signal handler, on the main thread; a
// ConnectionLost where the program's end gives the wait up).
void checkThisWait();

// The module's part of the program's end: its exit handler, and the close at the very end
// (Py_AtExit). Once per process, at the import; needs the lock.
void watchTheProgramsEnd();
// A node was set up (or replaced): the node is open; a program that ran its exit handlers itself
// and goes on (a harness) is not ending. Needs the lock.
void nodeSetUp();

namespace detail {
// A node closed while its answer was awaited breaks the answer's promise.
[[noreturn]] void throwNodeClosedDuringCall();

template <class F>
decltype(auto) runReleased(const Waiting& waiting, F& wait)
{
    try {
        const InterpreterReleased released;
        try {
            return wait();
        } catch (const std::future_error&) {
            throwNodeClosedDuringCall();
        }
    } catch (...) {
        waiting.failed(std::current_exception());
        throw;
    }
}
} // namespace detail

// The call's wait for its answer (`wait`, run with the interpreter lock let go, under the pass's
// check); what the answer said of the board is noted.
template <class F>
decltype(auto) awaitAnswer(const Pass& pass, F&& wait)
{
    const Waiting waiting(pass);
    if constexpr (std::is_void_v<decltype(wait())>) {
        detail::runReleased(waiting, wait);
        waiting.answered();
    } else {
        decltype(auto) answer = detail::runReleased(waiting, wait);
        waiting.answered();
        return answer;
    }
}

} // namespace kestrum::python::gate
