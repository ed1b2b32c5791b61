#pragma once
// Threads on which a node runs the messages of its own elements that may wait (a blocking
// read, a board brought up or closed), so that its dispatcher thread goes on with the
// messages of every other element, content requests and answers meanwhile.
//
// Each element has at most one message in hand at a time, and its messages run in the
// order they were handed in: once an element has work here, every later message for it
// queues behind that work, waiting or not (see queueIfBusy). Every busy element has a
// thread of its own, so an element waits on nothing but its own work: a thread is made
// when an element gets work and no thread is idle, and is kept idle afterwards for the
// next one, until it has been idle for a while. A thread counts as idle only until it is
// handed an element.
//
// What a silent board's clients can make a node hold is bounded (Limits): elements with
// work here, payload bytes queued behind each element's job in hand and behind all of them,
// and, while an element is stalled, the calls queued behind it. A job past a bound is not
// taken, and its sender refuses it at once rather than let it wait behind another element's
// work. A healthy board's callers meet only the byte bounds, which hold far more than its
// clients keep in flight.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrum/Messages.hpp"

namespace kestrum {

// The bounds of a node's ElementWorkers.
struct WorkerLimits {
    // Elements with work in hand at once, each on its own thread: far more boards than
    // one server holds.
    std::size_t maxBusyElements = 256;
    // Calls queued behind one element's job in hand while the element is stalled (see
    // stalledAfter): a silent board's waiting calls each end within seconds, so a queue this
    // long already means minutes of backlog. A healthy element's queue is bounded by bytes
    // alone: its calls end quickly, however many its clients send at once.
    std::size_t maxQueuedJobs = 64;
    // Bytes queued behind one element's job in hand, and behind all of them together: a
    // job counts its payload and jobOverheadBytes. One job larger than a bound is still
    // queued when nothing else is.
    std::size_t maxQueuedBytes = std::size_t{64} << 20;
    std::size_t maxTotalQueuedBytes = std::size_t{256} << 20;
    // What a queued job holds besides its payload (its record and the queue's slot), so that
    // the byte bounds bound the count of tiny jobs too.
    std::size_t jobOverheadBytes = 256;
    // An element is stalled while its job in hand has run this long, or after its last job took
    // this long: far longer than a healthy board's call.
    std::chrono::milliseconds stalledAfter{1000};
    // A thread idle this long ends.
    std::chrono::milliseconds idleThreadEndsAfter{10000};
};

// Hands the memory the process has freed back to the system where the allocator keeps it
// (glibc keeps large blocks freed by several threads): after a backlog of large calls is let
// go, so that it does not stay resident. Any thread; it takes a few milliseconds.
void giveBackFreedMemory() noexcept;
// Queued bytes from which a backlog let go is given back.
inline constexpr std::size_t giveBackAfterBytes = std::size_t{16} << 20;

class ElementWorkers {
public:
    // One message for an element of the node's own store.
    struct Job {
        messages::Header header;
        Buffer buffer;
        // A Call: a failure is answered to its caller.
        bool call = false;
        // For a call, the node that awaits its answer; noId when not known.
        std::uint64_t caller = messages::noId;
    };
    // Runs one job; it must not throw.
    using Runner = std::function<void(Job&)>;

    using Limits = WorkerLimits;

    // What became of a job handed in.
    enum class Handed {
        noWork,        // its element has no work here: the job is untouched (queueIfBusy)
        taken,         // queued behind its element's work, or started
        queueFull,     // a call, its element stalled and holding maxQueuedJobs already: untouched
        bytesFull,     // its element's queue would pass maxQueuedBytes: untouched
        nodeBytesFull, // the queues of all elements would pass maxTotalQueuedBytes: untouched
        tooManyBusy,   // maxBusyElements have work already: untouched (start)
        noThread,      // no thread could be made for it: untouched (start)
        callerGone,    // its element is busy and its caller is gone: untouched (queueIfBusy)
    };

    explicit ElementWorkers(Runner runner, Limits limits = {});
    ~ElementWorkers();
    ElementWorkers(const ElementWorkers&) = delete;
    ElementWorkers& operator=(const ElementWorkers&) = delete;

    // Queues the job behind the element's work when it has some (taken, or refused by the
    // element's bound, or because `callerGone`); noWork, and the job untouched, when the
    // element has none. For the one thread that hands work in.
    Handed queueIfBusy(Job& job, bool callerGone = false);
    // Starts work on an idle element with this job, on a thread of its own (taken); refused
    // past the bound of busy elements. While stopping, the job is dropped (taken).
    Handed start(Job& job);

    // Takes out the jobs queued (not the one in hand) whose caller is `caller`, in order.
    // Once they are destroyed, a caller that took giveBackAfterBytes or more gives the memory
    // back (giveBackSoon).
    std::vector<Job> takeQueuedCallsOf(std::uint64_t caller);
    // Runs giveBackFreedMemory on a thread of its own, so that the caller goes on meanwhile
    // (on a large heap it takes a while); once more after the run under way when one is.
    void giveBackSoon();

    // A job running on one of these workers that ends what owns them (a served call that
    // closes its node) hands it here: it is let go on the job's thread once the job has
    // returned, so that the job never returns into freed workers. False, and `owner`
    // untouched, on any other thread.
    bool endAfterOwnJob(std::shared_ptr<void>& owner);

    // Elements with work in hand or queued.
    std::size_t busyElements() const;
    // Whether any element has work here; exact on the thread that hands work in (only it
    // makes elements busy), without the lock.
    bool anyBusy() const { return busy_.load(std::memory_order_acquire) != 0; }
    // Threads made so far and not ended: busy ones and idle ones.
    std::size_t threads() const;
    // Bytes queued behind the jobs in hand of all elements, as the bounds count them.
    std::size_t queuedBytes() const;
    const Limits& limits() const { return limits_; }

    // Lets the jobs in hand finish, drops the queued ones and joins every thread. Idempotent.
    void stop();

private:
    struct Worker {
        std::condition_variable wake;
        // The element handed to this thread and its first job; meaningful while assigned.
        std::uint64_t element = 0;
        Job first;
        bool assigned = false;
        // Idle too long: its thread has returned, or is about to, and is joined by the next start.
        bool ended = false;
        // Set by a stop that its own job called: the workers may be gone when the job returns.
        bool orphaned = false;
        std::thread thread;
    };
    struct Element {
        // Jobs behind the one in hand.
        std::deque<Job> queued;
        std::size_t bytes = 0;
        // The most bytes queued since the element became busy.
        std::size_t peakBytes = 0;
        // When the job in hand was taken up, and how long the one before it took.
        std::chrono::steady_clock::time_point inHandSince;
        std::chrono::steady_clock::duration lastTook{};
    };
    // Ended threads taken out of workers_, joined when it goes (outside the lock).
    struct Joining {
        std::vector<std::unique_ptr<Worker>> workers;
        std::thread trimmer;
        ~Joining();
    };

    void work(Worker& self);
    bool stalled(const Element& element) const;
    void queue(Element& element, Job& job);
    void takeEnded(Joining& joining);
    void trim();

    Runner runner_;
    Limits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Element> elements_;
    // elements_.size(), for anyBusy.
    std::atomic<std::size_t> busy_{0};
    std::vector<std::unique_ptr<Worker>> workers_;
    // Threads waiting for an element and not yet handed one.
    std::vector<Worker*> idle_;
    std::size_t ended_ = 0;
    // Sum of the elements' queued bytes.
    std::size_t queuedBytes_ = 0;
    std::thread trimmer_;
    bool trimming_ = false;
    bool trimAgain_ = false;
    bool stopping_ = false;
};

} // namespace kestrum
