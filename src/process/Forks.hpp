#pragma once
// Processes forked from one that has nodes. The child keeps only the thread that forked: a
// node made before the fork has lost its threads there (its dispatcher's, its workers',
// ZeroMQ's), and its ZeroMQ context and sockets are the parent's. libzmq makes every wait on
// them fail in the child (its signalers see another process id and answer EINTR), and ending
// the context would wait for threads that are not there. Such a node is inherited: the child
// lets it go without closing anything (nothing joined, the context left as it is, nothing told
// to the server, which would take it for the parent's node), and refuses what would send
// through it. Which process is which is the process epoch's to say (process/Epoch.hpp).
#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "process/Epoch.hpp"

namespace kestrum {

// What a call through an inherited node raises.
inline constexpr const char* inheritedNodeText =
    "Cannot send to a remote object: its node was set up before this process was forked from its parent, "
    "whose connections and threads it needs; set up a node of this process's own (setup_local_node with a "
    "node id of its own), or start worker processes with the spawn or forkserver start method";

// What a child is refused where a thread of its parent held a lock, or ran what the object
// needs, at the fork: what, why, and what to make of its own instead.
#define KESTRUM_REFUSED_AT_FORK(what, why, own)                                                                     \
    "Cannot " what ": " why "; make " own " of this process's own, or start worker processes with the spawn or "   \
    "forkserver start method"
namespace heldAtFork {
// A node's lock (iris::NodeMutex).
inline constexpr const char* node = KESTRUM_REFUSED_AT_FORK(
    "use this node",
    "a thread of the process this one was forked from was using it at the fork, and it needs that thread's lock",
    "nodes");
// A graph that ran, or was being started or stopped: starting it, and changing it.
inline constexpr const char* graphStart = KESTRUM_REFUSED_AT_FORK(
    "start this graph",
    "it was running when this process was forked from the process that runs it, whose thread and locks it needs",
    "a graph");
inline constexpr const char* graphChange = KESTRUM_REFUSED_AT_FORK(
    "change this graph",
    "it was running when this process was forked from the process that runs it, whose thread and locks it needs",
    "a graph");
// A streaming node a graph's thread sent through; a receiving node whose thread handed batches on.
inline constexpr const char* streamerEndpoint =
    KESTRUM_REFUSED_AT_FORK("set this streaming node's endpoint",
                            "a graph's thread was using it when this process was forked from the process that runs "
                            "the graph, and it needs that thread's lock",
                            "a graph and nodes");
inline constexpr const char* receiver =
    KESTRUM_REFUSED_AT_FORK("change this receiving node",
                            "its thread was handing batches on when this process was forked from the process that "
                            "runs it, and it needs that thread's lock",
                            "nodes");
// The registry of live handles: never raised, the child makes a registry of its own instead.
inline constexpr const char* handleRegistry = "the registry of live handles was held when this process was forked";
} // namespace heldAtFork
#undef KESTRUM_REFUSED_AT_FORK

class ForkAwareMutex;
namespace detail {
// For tests: called, where set, by a thread that took a lock after waiting for it, before
// lock() returns, so that a test can hold it there.
extern std::atomic<void (*)(const ForkAwareMutex&)> tookAfterWaiting;
} // namespace detail

// A mutex for what a forked child may reach of its parent's objects. A thread of the process
// this one was forked from that held it then is not here to let it go: where that is so, lock()
// raises `heldAtForkText` instead of waiting for good. The thread that forked is here (it is the
// child's one thread at first): what it held is the child's, and the child's other threads wait
// for it as for any holder.
//
// Its one word is taken and names its holder in one step: a compare-and-swap of 0 for the
// holder's name (process::threadName, which also says which process of a line of forks named
// it), so no moment exists where it is taken and nobody is marked. Waiters sleep on the word
// itself (a futex); a fork in a signal handler of a waiting thread makes the wait look again
// (Forks.cpp), so the refusal is decided by who holds it, never by how long it was held.
class ForkAwareMutex {
public:
    explicit ForkAwareMutex(const char* heldAtForkText) noexcept : text_(heldAtForkText) {}
    ForkAwareMutex(const ForkAwareMutex&) = delete;
    ForkAwareMutex& operator=(const ForkAwareMutex&) = delete;

    void lock()
    {
        if (!lockUnlessHeldAtFork()) throw std::runtime_error(text_);
    }
    bool try_lock() noexcept
    {
        std::uint64_t free = 0;
        return word_.compare_exchange_strong(free, process::threadName() << nameShift, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    void unlock() noexcept
    {
        if (word_.exchange(0, std::memory_order_release) & waited) wakeOne();
    }

    // Waits for it as lock() does; false, taking nothing, where it was held at the fork.
    bool lockUnlessHeldAtFork() noexcept { return try_lock() || waitUnlessHeldAtFork(); }

    // Whether a thread of a process this one was forked from held it then: it stays held here.
    bool heldAtFork() const noexcept
    {
        const std::uint64_t word = word_.load(std::memory_order_relaxed);
        return word != 0 && !process::threadIsHere(word >> nameShift);
    }

    const char* heldAtForkText() const noexcept { return text_; }

private:
    friend struct ForkAwareWait;
    // The word: the holder's name above two flags, 0 while free. `waited`: a thread may sleep
    // on it, so the holder wakes one as it lets go. `leftByFork`: set in a child, where the
    // holder did not come with the fork, so that a wait the forking thread was in looks again.
    static constexpr std::uint64_t waited = 1;
    static constexpr std::uint64_t leftByFork = 2;
    static constexpr unsigned nameShift = 2;

    bool waitUnlessHeldAtFork() noexcept;
    void wakeOne() noexcept;

    std::atomic<std::uint64_t> word_{0};
    const char* const text_;
};

} // namespace kestrum
