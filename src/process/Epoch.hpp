#pragma once
// The process epoch: which process of a line of forks this is. A forked child has only the
// thread that forked, and what the parent's other threads held or waited for stays so in it;
// every object that must tell its own process's state from what came with a fork asks here.
// One pthread_atfork hook, registered when the library is loaded, moves the epoch on in the
// child, then runs the after-fork steps the layers above registered (afterFork), in order.
//
// The epoch also names threads: a thread's name (threadName) is issued from one count, in the
// order threads first ask, and a child issues on from its parent's count. So a name says which
// epoch issued it, and the threads of this process are the forking thread, which lives on in
// the child (its name kept, as pthread_self() is), and those named since the fork.
#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace process {

namespace detail {
struct Epoch {
    // Forks this process came out of as the child, since the library was loaded.
    std::atomic<std::uint64_t> forks{0};
    // getpid() of this process; 0 until the library's load or the first ask set it.
    std::atomic<pid_t> id{0};
    // Names issued so far, in this process and those it was forked from.
    std::atomic<std::uint64_t> named{0};
    // The first name issued in this process, and the forking thread's (0: it had none).
    std::atomic<std::uint64_t> firstNamedHere{0};
    std::atomic<std::uint64_t> forker{0};
};
extern Epoch epoch;
extern thread_local constinit std::uint64_t threadName;
pid_t firstId() noexcept;
std::uint64_t nameThisThread() noexcept;
} // namespace detail

// Forks this process came out of as the child: an object that keeps the value it was made at
// came with a fork where the value differs.
inline std::uint64_t forks() noexcept { return detail::epoch.forks.load(std::memory_order_relaxed); }

// The process id that goes with it: getpid() of this process.
inline pid_t id() noexcept
{
    const pid_t known = detail::epoch.id.load(std::memory_order_relaxed);
    return known != 0 ? known : detail::firstId();
}

// The calling thread's name, never 0: no other thread of this process, or of a process forked
// from it or that it was forked from, has it, but the forking thread keeps its own in the child.
inline std::uint64_t threadName() noexcept
{
    const std::uint64_t name = detail::threadName;
    return name != 0 ? name : detail::nameThisThread();
}

// Whether the thread of that name is one of this process's: false for a thread of a process
// this one was forked from that did not live on in it (every thread but the forking one).
inline bool threadIsHere(std::uint64_t name) noexcept
{
    return name >= detail::epoch.firstNamedHere.load(std::memory_order_relaxed) ||
           name == detail::epoch.forker.load(std::memory_order_relaxed);
}

// Which process made something: none yet, this one, or one this process was forked from.
class Stamp {
public:
    struct Now {};
    Stamp() noexcept = default;
    explicit Stamp(Now) noexcept : forksPlusOne_(forks() + 1) {}
    Stamp(const Stamp&) = delete;
    Stamp& operator=(const Stamp&) = delete;

    void mark() noexcept { forksPlusOne_.store(forks() + 1, std::memory_order_relaxed); }
    bool marked() const noexcept { return forksPlusOne_.load(std::memory_order_relaxed) != 0; }
    bool here() const noexcept { return forksPlusOne_.load(std::memory_order_relaxed) == forks() + 1; }
    // Marked in a process this one was forked from.
    bool inherited() const noexcept { return marked() && !here(); }

private:
    std::atomic<std::uint64_t> forksPlusOne_{0};
};

// Runs `step` in every child forked from now on, on its one thread, once the epoch has moved
// on, after the steps registered before it. For the few parts that need one (a lock's or a
// writer's state that a thread of the parent may have held): at most eight, never removed.
void afterFork(void (*step)()) noexcept;

// Runs `hold` on the forking thread just before every fork from now on, and `release` on it just
// after, in the parent and in the child (there before the after-fork steps): for a lock whose state
// a child needs whole and whose holders let go of it within moments, so that no thread of the
// parent holds it at the fork (the packet pool's, which a child's own board takes). `hold` must not
// wait for what the forking thread holds itself (a signal handler of its own may fork). Holds run
// the latest registered first, releases in the order registered. At most eight, never removed.
void holdAcrossForks(void (*hold)(), void (*release)()) noexcept;

namespace detail {
void enterForkWaited() noexcept;
void leaveForkWaited() noexcept;
// For tests: called, where set, by a thread that forks once it finds other threads inside a
// ForkWaited, before it waits for them.
extern std::atomic<void (*)()> forkAwaitsOthers;
} // namespace detail

// A stretch of work that a fork waits for: a fork of the process is made once every thread inside
// one has left it, and no thread enters one while a fork is under way, so that a child finds none
// of what such work holds (a node's destinations' lock, which a node hands its batches on under)
// held by a thread of its parent. What runs inside one is brief and waits for nothing that may take
// long. Nested ones are one; a thread that forks from inside one (a signal handler of its own)
// waits for nobody, since another thread inside may wait for a lock that it holds.
class ForkWaited {
public:
    ForkWaited() noexcept { detail::enterForkWaited(); }
    ~ForkWaited() { detail::leaveForkWaited(); }
    ForkWaited(const ForkWaited&) = delete;
    ForkWaited& operator=(const ForkWaited&) = delete;
};

} // namespace process
