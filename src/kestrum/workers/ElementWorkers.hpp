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
// What a silent board's clients can make a node hold is bounded (WorkerLimits, admit): elements
// with work here, payload bytes queued behind each element's job in hand and behind all of
// them, and, while an element's board has stopped answering, the calls queued behind it. A
// job past a bound is not taken, and its sender refuses it at once rather than let it wait
// behind another element's work.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrum/workers/BoardAnswers.hpp"
#include "kestrum/wire/Messages.hpp"

namespace kestrum {

// The bounds of a node's ElementWorkers, and the rules by which a job handed in is taken (admit):
//
// - A job for an element without work here starts it, on a thread of its own, unless
//   maxBusyElements elements have work already (tooManyBusy).
// - A job for an element with work queues behind that work, in order, unless
//   - it is a call, the element stays silent and maxQueuedJobs jobs are queued already
//     (queueFull). A member write is never refused for the count (nobody would hear of it),
//     nor is a call to an element whose board answers, however long its call in hand runs;
//   - jobs are queued behind the element already and its queue would pass maxQueuedBytes
//     (bytesFull);
//   - jobs are queued anywhere and the queues of all elements would pass maxTotalQueuedBytes
//     (nodeBytesFull), unless the element does not stay silent and its own queue stays within
//     answeringReserveBytes: an element whose board answers keeps that room whatever the
//     silent ones queue.
// A job weighs its payload and jobOverheadBytes; a queued job's place is the count of jobs
// before it. An element is silent from the moment one of its jobs hears its board time out
// (kestrum/workers/BoardAnswers.hpp) until one hears the board answer, or ends without having heard a
// time-out; this outlives the element's work here. It stays silent, and the rules take it so,
// once a job that began after that time-out, with no answer of that board heard since, hears
// the same board time out again; until then it is admitted as one that answers: a call that
// comes between a hiccup's time-out and the board's next answer is taken. An element may drive
// several boards (the device controller probes and opens them all): each board's time-outs and
// answers are its own, so a time-out of another board confirms nothing, and an answer of
// another board contradicts nothing in the job that found the silence. In a later job, any
// board's answer heard before the silent board times out again ends it (that job may open a
// healthy board while callers queue); the silent board, still unanswered, confirms it again at
// its next time-out.
//
// The calls queued while the board seemed to answer were taken by these rules with the
// element answering. They are admitted again, each at its place as admit counts it, the
// element silent, once the board has stayed silent through a whole job after the one that
// heard it stop: that job heard a time-out again and no answer. Those admit would not take now
// are refused, the latest first (queueFull: each would wait out a time-out; nodeBytesFull: the
// room of an element that answers is given back). One time-out that the board's next answer
// contradicts (a hiccup) refuses nothing; a job that hears nothing of the board (a quick call)
// neither contradicts nor confirms it.
//
// So the queues hold at most maxTotalQueuedBytes, and beyond it at most answeringReserveBytes
// for each element with work whose board has not been found to stay silent (each of the few
// boards a server holds; at most maxBusyElements of them); an element found to stay silent
// holds no call past maxTotalQueuedBytes, nor past maxQueuedJobs.
struct WorkerLimits {
    // Elements with work in hand at once, each on its own thread: far more boards than
    // one server holds.
    std::size_t maxBusyElements = 256;
    // Calls queued behind one silent element's job in hand: each of its calls waits out a
    // time-out, so a queue this long already means minutes of backlog. The queue of an
    // element whose board answers is bounded by bytes alone: its calls end in their turn,
    // however many its clients send at once and however long one of them runs.
    std::size_t maxQueuedJobs = 64;
    // Bytes queued behind one element's job in hand, and behind all of them together. One
    // job larger than a bound is still queued when nothing else is.
    std::size_t maxQueuedBytes = std::size_t{64} << 20;
    std::size_t maxTotalQueuedBytes = std::size_t{256} << 20;
    // Bytes an element that is not silent may queue whatever the queues of all elements hold:
    // room for the large calls (1 MiB and more) of several threads.
    std::size_t answeringReserveBytes = std::size_t{16} << 20;
    // What a queued job holds besides its payload (its record and the queue's slot), so that
    // the byte bounds bound the count of tiny jobs too.
    std::size_t jobOverheadBytes = 256;
    // A thread idle this long ends.
    std::chrono::milliseconds idleThreadEndsAfter{10000};
};

// What the admission of one job looks at: its element's state and the node's.
struct WorkLoad {
    bool hasWork = false; // the element has a job in hand here
    bool silent = false;  // its board has stopped answering, and stays silent (see WorkerLimits)
    std::size_t queuedJobs = 0; // behind its job in hand
    std::size_t queuedBytes = 0; // their weight
    std::size_t busyElements = 0; // elements with work here
    std::size_t nodeQueuedBytes = 0; // the weight queued behind all of them
};

// What becomes of a job handed to a node's ElementWorkers: taken, or not, and why.
enum class Handed {
    noWork,        // its element has no work here: the job is untouched (queueIfBusy)
    taken,         // queued behind its element's work, or started
    queueFull,     // a call, its element silent and holding maxQueuedJobs already: untouched
    bytesFull,     // its element's queue would pass maxQueuedBytes: untouched
    nodeBytesFull, // the queues of all elements would pass maxTotalQueuedBytes: untouched
    tooManyBusy,   // maxBusyElements have work already: untouched (start)
    noThread,      // no thread could be made for it: untouched (start)
};
// What the rules say of a job (see WorkerLimits): taken (its element's work starts with it, or it
// queues behind that work, as load.hasWork says), or the bound it is refused for.
// `call`: a call (answered) rather than a member write; `weight`: its payload and jobOverheadBytes.
Handed admit(const WorkerLimits& limits, const WorkLoad& load, bool call, std::size_t weight);

// Payloads of this size or more give their memory back to the system as they are let go
// (letGoOfPayload), without a trim and without a setting of the process's allocator, which is the
// program's (numpy's temporaries among what it serves). Far above the largest block of a stream's
// hot path (an event batch: 32,768 events of at most 40 bytes, 1.25 MiB).
inline constexpr std::size_t ownMappingBytes = std::size_t{4} << 20;
// Empties the payload. One of ownMappingBytes or more first gives the pages wholly inside its
// block back to the system: glibc keeps a freed block in its heap, resident until a trim, once
// it has raised its own mapping threshold past it (as it does when a larger block is freed).
void letGoOfPayload(Buffer& payload) noexcept;
// The same for a block of `bytes` that its owner frees next and nobody reads before: a received
// frame, whose block the transport's thread allocated, in a heap of that thread's own.
void giveBackPages(void* block, std::size_t bytes) noexcept;
// Hands the memory the process has freed back to the system where the allocator keeps it
// (glibc keeps what was freed inside its heaps): after a backlog of calls smaller than
// ownMappingBytes is let go, so that it does not stay resident. Any thread. It holds each
// heap's lock while it goes through it: on a heap of 256 MiB of which 128 MiB were let go,
// about 25 ms, during which the thread whose heap it is (the dispatcher's: it deserializes
// every message) waits for every allocation that its thread cache does not serve.
void giveBackFreedMemory() noexcept;
// Queued bytes held in the heap (payloads smaller than ownMappingBytes) from which a backlog
// let go is given back.
inline constexpr std::size_t giveBackAfterBytes = std::size_t{16} << 20;
// Whether a payload sits in the heap, where only giveBackFreedMemory gives its memory back.
inline bool heldInHeap(const Buffer& payload) { return payload.capacity() < ownMappingBytes; }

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
    using Handed = kestrum::Handed;
    // Refuses a job taken out of its queue past a bound: on the thread of the job that ended
    // with its board silent (see WorkerLimits). It must not throw.
    using Refuser = std::function<void(Job&, Handed)>;

    // Without a refuser, nothing queued is taken out when its element goes silent.
    explicit ElementWorkers(Runner runner, Limits limits = {}, Refuser refuser = {});
    ~ElementWorkers();
    ElementWorkers(const ElementWorkers&) = delete;
    ElementWorkers& operator=(const ElementWorkers&) = delete;

    // Queues the job behind the element's work when it has some (taken, or refused past a
    // bound); noWork, and the job untouched, when the element has none.
    Handed queueIfBusy(Job& job);
    // Starts work on an element that has none with this job, on a thread of its own (taken),
    // or queues it behind the work the element has, as admit says (refused past a bound).
    // While stopping, the job is dropped (taken). For the one thread that hands work in.
    Handed start(Job& job);
    // Whether the element has work here now.
    bool hasWork(std::uint64_t objId) const;
    // Whether the element's board has stopped answering, as its jobs last heard (see WorkerLimits).
    bool silent(std::uint64_t objId) const;
    // On a job's thread: whether the element of the job in hand has heard its board time out, with no
    // answer since, as the job knows it now (not yet whether it stays silent: a caller at the program's
    // end would wait a second time-out for that); false on a thread that runs no job. Its failure's
    // answer says so.
    static bool jobFindsSilence() noexcept;

    // Takes out the jobs queued (not the one in hand) whose caller is `caller`, in order, in one
    // pass over each queue; the others keep their order. Once they are destroyed, a caller that took giveBackAfterBytes or more held in the heap
    // gives the memory back (giveBackSoon).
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
public:
    // Boards of an element: those its jobs heard time out and not answer since, so that one
    // element driving several boards (the device controller probes them all) is taken as silent
    // at any one's second time-out, and at none's first; or those a job heard answer. As many as
    // a bus holds devices; past that the one heard longest ago goes.
    struct UnansweredBoards {
        static constexpr std::size_t kept = 128;
        std::array<BoardKey, kept> boards{};
        std::size_t count = 0;
        // Whether one of these is that board (anyBoard, on either side, is any board).
        bool confirmedBy(BoardKey board) const noexcept;
        // The latest is kept; past `kept` the oldest goes.
        void add(BoardKey board) noexcept;
        // That board answered: it and any a layer could not tell go (all of them for anyBoard).
        void remove(BoardKey board) noexcept;
        bool latestIs(BoardKey board) const noexcept { return count != 0 && boards[count - 1] == board; }
        bool operator==(const UnansweredBoards& other) const noexcept;
    };

    // What an element's jobs have heard of its boards (see WorkerLimits): kept with the element
    // while it has work, while it is idle and silent or left unanswered, and by its job in hand,
    // which alone changes it while it runs, through these transitions.
    struct BoardSilence {
        // Its board has stopped answering.
        bool silent = false;
        // It stays silent: what admit takes it as; staysBy is the board whose time-out confirmed
        // it, which in the job that confirmed it only that board's answer contradicts.
        bool stays = false;
        BoardKey staysBy = anyBoard;
        // The boards heard to time out and not to answer since; a job that hears nothing of a
        // board (a quick call) leaves it so.
        UnansweredBoards unansweredBy;

        // The job in hand heard `board` answer; `foundHere`: it found the element to stay silent
        // itself, rather than carried so from a job before. Nothing when that changes nothing.
        std::optional<BoardSilence> afterAnswer(BoardKey board, bool foundHere) const;
        // The job in hand heard `board` time out; `confirms`: that board timed out before the job
        // began, and the job has not heard it answer since. Nothing when that changes nothing.
        std::optional<BoardSilence> afterTimeOut(BoardKey board, bool confirms) const;
        // A job ended without hearing a time-out: the element answers again, whatever the one
        // before heard; the boards left unanswered stay so.
        void answering() noexcept { silent = stays = false; }
        // Whether it is kept while its element is idle.
        bool worthKeeping() const noexcept { return silent || unansweredBy.count != 0; }
    };

private:
    struct Element {
        // Jobs behind the one in hand.
        std::deque<Job> queued;
        std::size_t bytes = 0;
        // What of them is held in the heap (heldInHeap), and the most since the element
        // became busy.
        std::size_t heapBytes = 0;
        std::size_t peakHeapBytes = 0;
        BoardSilence silence;
    };
    // Ended threads taken out of workers_, joined when it goes (outside the lock).
    struct Joining {
        std::vector<std::unique_ptr<Worker>> workers;
        std::thread trimmer;
        ~Joining();
    };

    friend void boardTimedOut(BoardKey board) noexcept;
    friend void boardAnswered(BoardKey board) noexcept;

    void work(Worker& self);
    // On a job's thread: what its board did (kestrum/workers/BoardAnswers.hpp).
    void heard(bool answered, BoardKey board) noexcept;
    // Takes out of the silent element's queue the calls that admit would not take now, each at
    // its place (behind the jobs before it that stay), the latest first. Under the lock.
    std::vector<std::pair<Job, Handed>> readmitQueued(Element& element);
    Handed admission(const Element* element, const Job& job) const;
    void queue(Element& element, Job& job);
    // A job taken out of the element's queue: its weight is counted no more.
    void unqueued(Element& element, const Job& job);
    // The element's work ends: its record goes, and its silence is kept while it is idle.
    void idle(std::unordered_map<std::uint64_t, Element>::iterator element);
    void takeEnded(Joining& joining);
    void trim();

    Runner runner_;
    Refuser refuser_;
    Limits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Element> elements_;
    // What idle elements that are silent (see WorkerLimits) or left unanswered by a board heard
    // of their boards; at most maxBusyElements of them, the ones beyond forgotten: an element
    // gone from the store leaves its id here.
    std::unordered_map<std::uint64_t, BoardSilence> silentIdle_;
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
