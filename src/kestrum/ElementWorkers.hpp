#pragma once
// Threads on which a node runs the messages of its own elements that may wait (a blocking
// read, a board brought up or closed), so that its dispatcher thread goes on with the
// messages of every other element, content requests and answers meanwhile.
//
// Each element has at most one message in hand at a time, and its messages run in the
// order they were handed in: once an element has work here, every later message for it
// queues behind that work, waiting or not (see queueIfBusy). Threads are made when work
// comes and none is idle, up to a bound; past it, elements wait their turn for a thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrum/Messages.hpp"

namespace kestrum {

class ElementWorkers {
public:
    // One message for an element of the node's own store.
    struct Job {
        messages::Header header;
        Buffer buffer;
        // A Call: a failure is answered to its caller.
        bool call = false;
    };
    // Runs one job; it must not throw.
    using Runner = std::function<void(Job&)>;

    static constexpr std::size_t defaultMaxThreads = 32;

    explicit ElementWorkers(Runner runner, std::size_t maxThreads = defaultMaxThreads);
    ~ElementWorkers();
    ElementWorkers(const ElementWorkers&) = delete;
    ElementWorkers& operator=(const ElementWorkers&) = delete;

    // Queues the job behind the element's work when it has some (true); false, and the job
    // untouched, when the element is idle here. For the one thread that hands work in.
    bool queueIfBusy(Job& job);
    // Starts work on an idle element with this job.
    void start(Job&& job);

    // Elements with work in hand or queued.
    std::size_t busyElements() const;

    // Lets the jobs in hand finish, drops the queued ones and joins every thread. Idempotent.
    void stop();

private:
    void work();

    Runner runner_;
    std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    // Jobs of each busy element, the one in hand first.
    std::unordered_map<std::uint64_t, std::deque<Job>> elements_;
    // Busy elements that wait for a thread.
    std::deque<std::uint64_t> waiting_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace kestrum
