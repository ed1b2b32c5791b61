#include "process/Epoch.hpp"

#include <pthread.h>
#include <unistd.h>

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

// The child's one thread, before fork() returns there: nothing else runs in this process yet.
void inChild()
{
    using detail::epoch;
    epoch.forks.fetch_add(1, std::memory_order_relaxed);
    epoch.id.store(::getpid(), std::memory_order_relaxed);
    epoch.firstNamedHere.store(epoch.named.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    epoch.forker.store(detail::threadName, std::memory_order_relaxed);
    const unsigned taken = stepsTaken.load(std::memory_order_acquire);
    for (unsigned i = 0; i < taken && i < maxSteps; ++i)
        if (auto* step = steps[i].load(std::memory_order_acquire)) step();
}

// At the library's load, before anything of it can be made: from then on every fork is counted.
[[maybe_unused]] const bool registered = [] {
    detail::firstId();
    return ::pthread_atfork(nullptr, nullptr, inChild) == 0;
}();
} // namespace

void afterFork(void (*step)()) noexcept
{
    const unsigned slot = stepsTaken.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= maxSteps) {
        std::fputs("process::afterFork: more steps than it has room for\n", stderr);
        std::abort();
    }
    steps[slot].store(step, std::memory_order_release);
}

} // namespace process
