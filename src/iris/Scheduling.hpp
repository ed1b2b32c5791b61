#pragma once
// Scheduling of the threads that carry events.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace iris {

// The nice value of a thread that carries events (or its process's, if higher).
inline constexpr int eventThreadNice = 5;

// Lets the calling thread yield to the process's other threads when the CPU is short: a stream
// that runs flat out would otherwise hold the cores that a node's calls wait for. As a batch
// thread it does not preempt a thread that runs when it wakes up, and at a higher nice value it
// gets a bounded share of a core that both want, never none. A process may always lower its own
// threads' priority, so this needs no privilege; where it fails all the same, the thread runs as
// it was started. Threads it starts afterwards inherit both.
inline void yieldToCalls() noexcept
{
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && nice < eventThreadNice) ::setpriority(PRIO_PROCESS, tid, std::min(eventThreadNice, 19));
}

} // namespace iris
