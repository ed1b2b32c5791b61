#pragma once
// The TCP connections that a socket bound in this process accepted, as the kernel sees them.
// ZeroMQ tells neither which subscriber of a publisher holds its queue nor how far each one has
// read; the kernel tells the second per connection, and ending a connection lets ZeroMQ drop
// that subscriber's queue. Only TCP endpoints have any.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace graph::stream::links {

struct Accepted {
    Accepted(int fd, std::string peer, std::uint64_t taken, bool waiting, bool full) noexcept;
    Accepted(Accepted&& other) noexcept;
    Accepted& operator=(Accepted&& other) noexcept;
    Accepted(const Accepted&) = delete;
    Accepted& operator=(const Accepted&) = delete;
    ~Accepted();

    // A duplicate of our own: what is done through it reaches this connection, whatever the
    // number its owner holds it by comes to stand for meanwhile.
    int fd = -1;
    // The peer's address and port.
    std::string peer;
    // Bytes the peer acknowledged so far.
    std::uint64_t taken = 0;
    // Bytes the peer sent so far (a subscriber's handshake and subscriptions).
    std::uint64_t given = 0;
    // Whether bytes wait for it (sent and not acknowledged, or not sent yet).
    bool waiting = false;
    // Whether it has no room to take any (its window is shut: it reads nothing); where the kernel
    // does not tell, whether bytes wait.
    bool full = false;
};

// Where a listener is bound: the address and port of a "tcp://host:port" endpoint as ZeroMQ
// tells it, a wildcard address standing for every one of its family; port 0 for any other.
struct Listener {
    int family = 0;
    unsigned char address[16] = {};
    bool anyAddress = false;
    std::uint16_t port = 0;
};
Listener listenerOf(const std::string& endpoint);

// Established connections of this process whose local end is the listener's address and port
// (connections it made itself have a port of their own there).
std::vector<Accepted> acceptedOn(const Listener& listener);

// Ends the connection both ways; its owner sees the end and lets it go.
void cut(const Accepted& link) noexcept;

// Tells, from a thread of its own, when a ZeroMQ socket has news (its ZMQ_FD: commands for it,
// a subscription among them) while the thread that owns it may sleep; after each telling it
// waits until the owner says it looked, which takes the news in.
class NewsWatch {
public:
    // `tell` must not block. Throws std::system_error when the thread cannot be made.
    NewsWatch(int socketFd, std::function<void()> tell);
    ~NewsWatch();
    NewsWatch(const NewsWatch&) = delete;
    NewsWatch& operator=(const NewsWatch&) = delete;

    // The owner took in what the socket had.
    void looked();

private:
    void run();

    struct Turn {
        std::mutex mutex;
        std::condition_variable lookedAt;
        bool seen = true;
        bool stopping = false;
    };

    const int socketFd;
    const int stopFd;
    const std::function<void()> tell;
    // A process forked from ours has no such thread: it is left there, not joined, and what it
    // may have been waiting on is never destroyed (that would wait for it).
    const int owner;
    std::unique_ptr<Turn> turn = std::make_unique<Turn>();
    std::unique_ptr<std::thread> thread;
};

} // namespace graph::stream::links
