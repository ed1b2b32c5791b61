/*
 * Runs a thread that alternates between two waits: on a condition variable until the owner has
 * looked, then in poll until the socket or the stop eventfd has something. Each telling uses up
 * one look, so news not yet taken in cannot make it spin. Destruction has to end either wait.
 */
#include "graph/SocketNews.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "process/Epoch.hpp"
#include "process/Threads.hpp"

namespace graph::stream {

NewsWatch::NewsWatch(int socketFd, std::function<void()> tell)
    : socketFd(socketFd), stopFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), tell(std::move(tell)), owner(process::id())
{
    if (stopFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        thread = std::make_unique<std::thread>(threads::start([this] { run(); }));
    } catch (...) {
        ::close(stopFd);
        throw;
    }
}

NewsWatch::~NewsWatch()
{
    if (process::id() != owner) {
        static_cast<void>(thread.release());
        static_cast<void>(turn.release());
        return;
    }
    {
        std::lock_guard guard(turn->mutex);
        turn->stopping = true;
    }
    turn->lookedAt.notify_all();
    // Ends the wait in poll, which the condition variable cannot reach; the count stays readable,
    // so a poll entered later returns too.
    const std::uint64_t one = 1;
    (void)!::write(stopFd, &one, sizeof one);
    thread->join();
    ::close(stopFd);
}

void NewsWatch::looked()
{
    {
        std::lock_guard guard(turn->mutex);
        turn->seen = true;
    }
    turn->lookedAt.notify_all();
}

void NewsWatch::run()
{
    for (;;) {
        {
            std::unique_lock lock(turn->mutex);
            turn->lookedAt.wait(lock, [this] { return turn->seen || turn->stopping; });
            if (turn->stopping) return;
            // Cleared before polling, so a look that comes during tell() counts for the next
            // round.
            turn->seen = false;
        }
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLNVAL) return;
        tell();
    }
}

} // namespace graph::stream
