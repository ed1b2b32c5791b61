#pragma once
// Children a test forks while other threads of it run. Each child's end is awaited through a pipe
// whose write end closes with it, for at most 20 s: one that does not end is killed and counted as hung.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace forktest {

// Runs `child` in a forked process: its exit status (128 + the signal that ended it), -1 when it did
// not end within 20 s, -2 when it could not be forked.
inline int statusOfChild(const std::function<int()>& child)
{
    int ends[2];
    if (::pipe(ends) != 0) return -2;
    const pid_t pid = ::fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        ::close(ends[0]);
        int code = 99;
        try {
            code = child();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    ::close(ends[1]);
    pollfd end{ends[0], POLLIN, 0};
    const bool ended = ::poll(&end, 1, 20000) == 1;
    ::close(ends[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Ends {
    int hung = 0;
    int failed = 0;
};

// `count` children in turn, each running `child`: how many hung, and how many ended otherwise than with 0.
inline Ends forkChildren(int count, const std::function<int()>& child)
{
    Ends ends;
    for (int i = 0; i < count; ++i) {
        const int status = statusOfChild(child);
        if (status == -1) ++ends.hung;
        else if (status != 0) ++ends.failed;
    }
    return ends;
}

} // namespace forktest
