#pragma once
// A thread that tells when a ZeroMQ socket of ours has news while the thread that owns the socket
// may sleep: a publisher's socket takes in what its connections did (a subscription, a
// connection that closed, whose queue it then lets go) only when it is used.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace graph::stream {

// Watches the socket's ZMQ_FD (its commands waiting, a subscription among them) from a thread of
// its own; after each telling it waits until the owner says it looked, which takes the news in.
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

} // namespace graph::stream
