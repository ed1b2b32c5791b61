#include "graph/AcceptedLinks.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "process/Threads.hpp"
#include "process/Epoch.hpp"

namespace graph::stream::links {

namespace {
// TCP_ESTABLISHED of the kernel's connection states.
constexpr std::uint8_t established = 1;

std::uint16_t portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

std::string textOf(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address.ss_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    if (!::inet_ntop(address.ss_family, raw, text, sizeof text)) return {};
    return std::string(text) + ":" + std::to_string(portOf(address));
}
} // namespace

Accepted::Accepted(int fd, std::string peer, std::uint64_t taken, bool waiting, bool full) noexcept
    : fd(fd), peer(std::move(peer)), taken(taken), waiting(waiting), full(full)
{
}

Accepted::Accepted(Accepted&& other) noexcept
    : fd(std::exchange(other.fd, -1)), peer(std::move(other.peer)), taken(other.taken), given(other.given),
      waiting(other.waiting), full(other.full)
{
}

Accepted& Accepted::operator=(Accepted&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        peer = std::move(other.peer);
        taken = other.taken;
        given = other.given;
        waiting = other.waiting;
        full = other.full;
    }
    return *this;
}

Accepted::~Accepted()
{
    if (fd >= 0) ::close(fd);
}

Listener listenerOf(const std::string& endpoint)
{
    Listener listener;
    if (endpoint.rfind("tcp://", 0) != 0) return listener;
    const auto colon = endpoint.rfind(':');
    if (colon == std::string::npos || colon < 7) return listener;
    unsigned port = 0;
    const char* first = endpoint.data() + colon + 1;
    const char* last = endpoint.data() + endpoint.size();
    const auto [end, error] = std::from_chars(first, last, port);
    if (error != std::errc{} || end != last || port == 0 || port > 65535) return listener;
    std::string host = endpoint.substr(6, colon - 6);
    int family = AF_INET;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        family = AF_INET6;
    }
    if (::inet_pton(family, host.c_str(), listener.address) != 1) return listener;
    const std::size_t width = family == AF_INET ? 4 : 16;
    listener.anyAddress = true;
    for (std::size_t i = 0; i < width; ++i) listener.anyAddress = listener.anyAddress && listener.address[i] == 0;
    listener.family = family;
    listener.port = static_cast<std::uint16_t>(port);
    return listener;
}

namespace {
bool at(const Listener& listener, const sockaddr_storage& local)
{
    if (local.ss_family != listener.family || portOf(local) != listener.port) return false;
    if (listener.anyAddress) return true;
    if (local.ss_family == AF_INET)
        return std::memcmp(&reinterpret_cast<const sockaddr_in&>(local).sin_addr, listener.address, 4) == 0;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(local).sin6_addr, listener.address, 16) == 0;
}
} // namespace

std::vector<Accepted> acceptedOn(const Listener& listener)
{
    std::vector<Accepted> found;
    if (listener.port == 0) return found;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return found;
    const int own = ::dirfd(listing);
    // One socket may have several numbers (dup): listed once.
    std::vector<ino_t> sockets;
    while (const dirent* entry = ::readdir(listing)) {
        int number = -1;
        const char* name = entry->d_name;
        const char* end = name + std::char_traits<char>::length(name);
        if (std::from_chars(name, end, number).ptr != end || number < 0 || number == own) continue;
        struct stat status {};
        if (::fstat(number, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        // Everything below looks at the duplicate: the number may stand for another file by now.
        const int copy = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        Accepted link(copy, {}, 0, false, false);
        if (::fstat(copy, &status) != 0 || !S_ISSOCK(status.st_mode) ||
            std::find(sockets.begin(), sockets.end(), status.st_ino) != sockets.end())
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (::getsockname(copy, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || !at(listener, local) ||
            ::getsockopt(copy, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM ||
            ::getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(copy, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
            length < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes ||
            info.tcpi_state != established)
            continue;
        link.peer = textOf(peer);
        link.taken = info.tcpi_bytes_acked;
        link.given = info.tcpi_bytes_received;
        link.waiting = info.tcpi_unacked > 0 || info.tcpi_notsent_bytes > 0;
        link.full = length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd ? info.tcpi_snd_wnd == 0
                                                                                             : link.waiting;
        sockets.push_back(status.st_ino);
        found.push_back(std::move(link));
    }
    ::closedir(listing);
    return found;
}

void cut(const Accepted& link) noexcept
{
    if (link.fd >= 0) (void)::shutdown(link.fd, SHUT_RDWR);
}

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

} // namespace graph::stream::links
