#pragma once
// The CPU time of the threads that a test's subject starts: every thread of this process
// that was not there when the meter was made. An idle-cost test counts these alone, not
// the test's own thread, the test runner's or a sanitizer's.
#include <dirent.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

namespace testsupport {

class StartedThreadsCpu {
public:
    using Times = std::map<pid_t, std::chrono::nanoseconds>;

    StartedThreadsCpu() : before_(threads()) {}

    // The CPU time so far of each thread started since the meter was made.
    Times sample() const
    {
        Times times;
        for (const pid_t tid : threads())
            if (!before_.count(tid)) times[tid] = cpuOf(tid);
        return times;
    }
    // What the started threads used between two samples; a thread that ended meanwhile
    // is not counted.
    static std::chrono::nanoseconds used(const Times& from, const Times& to)
    {
        std::chrono::nanoseconds total{0};
        for (const auto& [tid, time] : to) {
            const auto earlier = from.find(tid);
            total += time - (earlier == from.end() ? std::chrono::nanoseconds{0} : earlier->second);
        }
        return total;
    }

private:
    static std::set<pid_t> threads()
    {
        std::set<pid_t> tids;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks))
                if (entry->d_name[0] != '.') tids.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
            ::closedir(tasks);
        }
        return tids;
    }
    // A thread's CPU clock, as pthread_getcpuclockid makes it from the thread's id.
    static std::chrono::nanoseconds cpuOf(pid_t tid)
    {
        const auto clock = static_cast<clockid_t>((~static_cast<clockid_t>(tid) << 3) | 6);
        timespec t{};
        if (::clock_gettime(clock, &t) != 0) return std::chrono::nanoseconds{0}; // it has ended
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }

    std::set<pid_t> before_;
};

} // namespace testsupport
