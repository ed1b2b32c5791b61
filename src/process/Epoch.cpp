#include "process/Epoch.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace process {

namespace detail {
constinit Epoch epoch;
thread_local constinit std::uint64_t threadName = 0;

pid_t firstId() noexcept
{
    const pid_t here = ::getpid();
    epoch.id.store(here, std::memory_order_relaxed);
    return here;
}

std::uint64_t nameThisThread() noexcept
{
    threadName = epoch.named.fetch_add(1, std::memory_order_relaxed) + 1;
    return threadName;
}
} // namespace detail

namespace {
constexpr unsigned maxSteps = 8;
constinit std::atomic<void (*)()> steps[maxSteps] = {};
constinit std::atomic<unsigned> stepsTaken{0};
constinit std::atomic<void (*)()> holds[maxSteps] = {};
constinit std::atomic<void (*)()> releases[maxSteps] = {};
constinit std::atomic<unsigned> holdsTaken{0};
// The holds this thread ran for the fork it is making: their releases, and no other, run after it.
thread_local constinit unsigned heldForFork = 0;

// Threads inside a ForkWaited now, and forks under way (threads that closed them for theirs).
constinit std::atomic<unsigned> inside{0};
constinit std::atomic<unsigned> forking{0};
// How deep this thread is inside ForkWaited ones, and whether it closed them for the fork it makes.
thread_local constinit unsigned depth = 0;
thread_local constinit bool closedForFork = false;

// Before a fork: no thread enters from now on, and those inside leave first.
void closeForkWaited()
{
    if (depth != 0) return;
    forking.fetch_add(1);
    closedForFork = true;
    bool told = false;
    for (unsigned n = inside.load(); n != 0; n = inside.load()) {
        if (!told) {
            told = true;
            if (auto* hook = detail::forkAwaitsOthers.load()) hook();
        }
        inside.wait(n);
    }
}

void openForkWaited()
{
    if (!closedForFork) return;
    closedForFork = false;
    forking.fetch_sub(1);
    forking.notify_all();
}

// The child's one thread: what the parent's other threads counted (stepping aside, or a fork of
// their own) is not here; the forking thread is inside or not, and closed them for this fork or not.
void countInChild()
{
    inside.store(depth != 0 ? 1 : 0);
    forking.store(closedForFork ? 1 : 0);
}

void hold()
{
    closeForkWaited();
    heldForFork = 0;
    for (unsigned i = std::min(holdsTaken.load(std::memory_order_acquire), maxSteps); i-- > 0;) {
        auto* step = holds[i].load(std::memory_order_acquire);
        if (step && releases[i].load(std::memory_order_acquire)) {
            step();
            heldForFork |= 1u << i;
        }
    }
}

void release()
{
    for (unsigned i = 0; i < maxSteps; ++i)
        if (heldForFork & (1u << i)) releases[i].load(std::memory_order_relaxed)();
    heldForFork = 0;
    openForkWaited();
}

// The child's one thread, before fork() returns there: nothing else runs in this process yet.
void inChild()
{
    using detail::epoch;
    epoch.forks.fetch_add(1, std::memory_order_relaxed);
    epoch.id.store(::getpid(), std::memory_order_relaxed);
    epoch.firstNamedHere.store(epoch.named.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    epoch.forker.store(detail::threadName, std::memory_order_relaxed);
    countInChild();
    release();
    const unsigned taken = stepsTaken.load(std::memory_order_acquire);
    for (unsigned i = 0; i < taken && i < maxSteps; ++i)
        if (auto* step = steps[i].load(std::memory_order_acquire)) step();
}

// At the library's load, before anything of it can be made: from then on every fork is counted.
[[maybe_unused]] const bool registered = [] {
    detail::firstId();
    return ::pthread_atfork(hold, release, inChild) == 0;
}();
} // namespace

namespace detail {
constinit std::atomic<void (*)()> forkAwaitsOthers{nullptr};

void enterForkWaited() noexcept
{
    if (depth != 0) {
        ++depth;
        return;
    }
    for (;;) {
        inside.fetch_add(1);
        // Seen after the count: a fork that closed before it waits for this thread to step aside.
        if (forking.load() == 0) {
            depth = 1;
            return;
        }
        inside.fetch_sub(1);
        inside.notify_all();
        // Not inside meanwhile: a handler of this thread's own that forks here closes them too.
        if (const unsigned forks = forking.load(); forks != 0) forking.wait(forks);
    }
}

void leaveForkWaited() noexcept
{
    if (--depth != 0) return;
    inside.fetch_sub(1);
    if (forking.load() != 0) inside.notify_all();
}
} // namespace detail

void afterFork(void (*step)()) noexcept
{
    const unsigned slot = stepsTaken.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= maxSteps) {
        std::fputs("process::afterFork: more steps than it has room for\n", stderr);
        std::abort();
    }
    steps[slot].store(step, std::memory_order_release);
}

void holdAcrossForks(void (*hold)(), void (*release)()) noexcept
{
    const unsigned slot = holdsTaken.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= maxSteps) {
        std::fputs("process::holdAcrossForks: more locks than it has room for\n", stderr);
        std::abort();
    }
    releases[slot].store(release, std::memory_order_release);
    holds[slot].store(hold, std::memory_order_release);
}

} // namespace process
