#pragma once
// Processes forked from one that has nodes. The child keeps only the thread that forked: a
// node made before the fork has lost its threads there (its dispatcher's, its workers',
// ZeroMQ's), and its ZeroMQ context and sockets are the parent's. libzmq makes every wait on
// them fail in the child (its signalers see another process id and answer EINTR), and ending
// the context would wait for threads that are not there. Such a node is inherited: the child
// lets it go without closing anything (nothing joined, the context left as it is, nothing told
// to the server, which would take it for the parent's node), and refuses what would send
// through it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace kestrum {

namespace detail {
extern std::atomic<std::uint64_t> forks;
} // namespace detail

// Counts the forks this process came out of as the child, from the first call on (a node's
// construction makes it): a hook of pthread_atfork's, which concerns nothing but this count.
void countForks();
inline std::uint64_t forksSoFar() noexcept { return detail::forks.load(std::memory_order_relaxed); }

// What a call through an inherited node raises.
inline constexpr const char* inheritedNodeText =
    "Cannot send to a remote object: its node was set up before this process was forked from its parent, "
    "whose connections and threads it needs; set up a node of this process's own (setup_local_node with a "
    "node id of its own), or start worker processes with the spawn or forkserver start method";

// A mutex for what a forked child may reach of its parent's objects. A thread of the process
// this one was forked from that held it then is not here to let it go: where that is so, lock()
// raises `heldAtForkText` instead of waiting for good. Between this process's own threads it
// is a plain mutex, which a thread sanitizer follows as one.
class ForkAwareMutex {
public:
    explicit ForkAwareMutex(const char* heldAtForkText);
    ForkAwareMutex(const ForkAwareMutex&) = delete;
    ForkAwareMutex& operator=(const ForkAwareMutex&) = delete;

    void lock()
    {
        if (!lockUnlessHeldAtFork()) throw std::runtime_error(text_);
    }
    bool try_lock() noexcept
    {
        if (!mutex_.try_lock()) return false;
        holder_.store(forksSoFar() + 1, std::memory_order_relaxed);
        return true;
    }
    void unlock() noexcept
    {
        holder_.store(0, std::memory_order_relaxed);
        mutex_.unlock();
    }

    // Waits for it as lock() does; false, taking nothing, where it was held at the fork.
    bool lockUnlessHeldAtFork()
    {
        if (!mutex_.try_lock() && !waitUnlessHeldAtFork()) return false;
        holder_.store(forksSoFar() + 1, std::memory_order_relaxed);
        return true;
    }

    // Whether a thread of a process this one was forked from held it then: it stays held here.
    bool heldAtFork() const noexcept
    {
        const std::uint64_t holder = holder_.load(std::memory_order_relaxed);
        return holder != 0 && holder != forksSoFar() + 1;
    }

    const char* heldAtForkText() const noexcept { return text_; }

private:
    bool waitUnlessHeldAtFork();

    std::mutex mutex_;
    // forksSoFar() + 1 of the process whose thread holds it; 0 while nobody marked it held.
    std::atomic<std::uint64_t> holder_{0};
    const char* const text_;
};

} // namespace kestrum
