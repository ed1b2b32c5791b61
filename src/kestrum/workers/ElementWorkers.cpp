#include "kestrum/workers/ElementWorkers.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "process/Threads.hpp"

namespace kestrum {

void giveBackPages(void* block, std::size_t bytes) noexcept
{
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (block == nullptr || bytes < ownMappingBytes) return;
    // Not the block's ends: the allocator writes its records there as it frees the block.
    constexpr std::uintptr_t margin = 64;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + margin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes - margin) & ~(page - 1);
    if (page != 0 && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)block;
    (void)bytes;
#endif
}

void letGoOfPayload(Buffer& payload) noexcept
{
    giveBackPages(payload.data(), payload.capacity());
    Buffer().swap(payload);
}

void giveBackFreedMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

Handed admit(const WorkerLimits& limits, const WorkLoad& load, bool call, std::size_t weight)
{
    if (!load.hasWork) return load.busyElements >= limits.maxBusyElements ? Handed::tooManyBusy : Handed::taken;
    // A write is never refused for its count: nobody would hear of it.
    if (call && load.silent && load.queuedJobs >= limits.maxQueuedJobs) return Handed::queueFull;
    const std::size_t bytes = load.queuedBytes + weight;
    if (load.queuedJobs != 0 && bytes > limits.maxQueuedBytes) return Handed::bytesFull;
    const bool inReserve = !load.silent && bytes <= limits.answeringReserveBytes;
    if (!inReserve && load.nodeQueuedBytes != 0 && load.nodeQueuedBytes + weight > limits.maxTotalQueuedBytes)
        return Handed::nodeBytesFull;
    return Handed::taken;
}

namespace {
// The job in hand on this thread: its workers and element, what it has heard of its board,
// and where it hands over what is to end once it has returned (endAfterOwnJob).
struct RunningJob {
    ElementWorkers* workers = nullptr;
    std::shared_ptr<void>* endAfter = nullptr;
    std::uint64_t element = 0;
    // The element's state as this thread last set or found it: only this job changes it while
    // it runs.
    ElementWorkers::BoardSilence silence;
    // It was found to stay silent in this job, rather than carried so from one before: only then
    // does another board's answer leave it so.
    bool staysHere = false;
    // The boards heard to time out before this job began, and not to answer since.
    ElementWorkers::UnansweredBoards beganUnansweredBy;
    // The boards this job heard answer.
    ElementWorkers::UnansweredBoards answered;
    bool heardTimeOut = false;
};
thread_local RunningJob runningJob;

// Two reports are of one board; anyBoard, on either side, is any board.
bool sameBoard(BoardKey a, BoardKey b) noexcept { return a == b || a == anyBoard || b == anyBoard; }
} // namespace

void boardTimedOut(BoardKey board) noexcept
{
    if (ElementWorkers* workers = runningJob.workers) workers->heard(false, board);
}

void boardAnswered(BoardKey board) noexcept
{
    if (ElementWorkers* workers = runningJob.workers) workers->heard(true, board);
}

ElementWorkers::ElementWorkers(Runner runner, Limits limits, Refuser refuser)
    : runner_(std::move(runner)), refuser_(std::move(refuser)), limits_(limits)
{
    if (limits_.maxBusyElements == 0) limits_.maxBusyElements = 1;
}

ElementWorkers::~ElementWorkers() { stop(); }

ElementWorkers::Joining::~Joining()
{
    for (auto& worker : workers)
        if (worker->thread.joinable()) worker->thread.join();
    if (trimmer.joinable()) trimmer.join();
}

bool ElementWorkers::UnansweredBoards::confirmedBy(BoardKey board) const noexcept
{
    return std::any_of(boards.begin(), boards.begin() + count, [board](BoardKey b) { return sameBoard(b, board); });
}

bool ElementWorkers::UnansweredBoards::operator==(const UnansweredBoards& other) const noexcept
{
    return count == other.count && std::equal(boards.begin(), boards.begin() + count, other.boards.begin());
}

void ElementWorkers::UnansweredBoards::remove(BoardKey board) noexcept
{
    const auto end = std::remove_if(boards.begin(), boards.begin() + count,
                                    [board](BoardKey b) { return sameBoard(b, board); });
    count = static_cast<std::size_t>(end - boards.begin());
}

void ElementWorkers::UnansweredBoards::add(BoardKey board) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (boards[i] == board) {
            // Latest last: what goes past `kept` is the one heard longest ago.
            for (std::size_t j = i; j + 1 < count; ++j) boards[j] = boards[j + 1];
            boards[count - 1] = board;
            return;
        }
    if (count == kept) {
        for (std::size_t j = 0; j + 1 < count; ++j) boards[j] = boards[j + 1];
        --count;
    }
    boards[count++] = board;
}

std::optional<ElementWorkers::BoardSilence> ElementWorkers::BoardSilence::afterAnswer(BoardKey board,
                                                                                     bool foundHere) const
{
    // Only that board's answer contradicts a silence this job found: another's says nothing of it.
    // One carried from an earlier job yields to any board's answer (this job drives a board that
    // answers); the silent board, still unanswered, confirms it again at its next time-out.
    const bool staysNow = stays && foundHere && !sameBoard(staysBy, board);
    const bool known = unansweredBy.count != 0 && unansweredBy.confirmedBy(board);
    if (silent == staysNow && stays == staysNow && !known) return std::nullopt;
    std::optional<BoardSilence> next(*this);
    next->silent = next->stays = staysNow;
    next->unansweredBy.remove(board);
    return next;
}

std::optional<ElementWorkers::BoardSilence> ElementWorkers::BoardSilence::afterTimeOut(BoardKey board,
                                                                                      bool confirms) const
{
    // Another board's first time-out says nothing of the one that stays silent.
    const bool staysNow = (stays && sameBoard(staysBy, board)) || confirms;
    if (silent && stays == staysNow && (!staysNow || staysBy == board) && unansweredBy.latestIs(board))
        return std::nullopt;
    std::optional<BoardSilence> next(*this);
    next->silent = true;
    next->stays = staysNow;
    next->staysBy = board;
    next->unansweredBy.add(board);
    return next;
}

void ElementWorkers::heard(bool answered, BoardKey board) noexcept
{
    RunningJob& job = runningJob;
    std::optional<BoardSilence> next;
    if (answered) {
        if (!job.answered.latestIs(board)) job.answered.add(board);
        next = job.silence.afterAnswer(board, job.staysHere);
    } else {
        job.heardTimeOut = true;
        // A time-out of a board that timed out before this job began, with no answer of it heard
        // since: that board stays silent.
        next = job.silence.afterTimeOut(board, job.beganUnansweredBy.confirmedBy(board) &&
                                                   !job.answered.confirmedBy(board));
    }
    job.staysHere = next ? next->stays : job.silence.stays;
    if (!next) return;
    try {
        std::lock_guard lock(mutex_);
        const auto it = elements_.find(job.element);
        if (it != elements_.end()) it->second.silence = *next;
        job.silence = *next;
    } catch (const std::exception&) {
        // No lock: the element keeps the state it had.
    }
}

std::vector<std::pair<ElementWorkers::Job, ElementWorkers::Handed>> ElementWorkers::readmitQueued(Element& element)
{
    // Each call at its place: behind the jobs before it that stay, as admit counts them.
    std::vector<std::pair<Job, Handed>> refused;
    if (!refuser_) return refused;
    WorkLoad load;
    load.hasWork = true;
    load.silent = true;
    load.busyElements = elements_.size();
    const std::size_t others = queuedBytes_ - element.bytes;
    // One pass, as takeQueuedCallsOf: the jobs that stay move up over those refused, in order.
    auto& queued = element.queued;
    auto kept = queued.begin();
    for (auto job = queued.begin(); job != queued.end(); ++job) {
        const std::size_t weight = job->buffer.size() + limits_.jobOverheadBytes;
        load.nodeQueuedBytes = others + load.queuedBytes;
        const Handed admitted = job->call ? admit(limits_, load, true, weight) : Handed::taken;
        if (admitted == Handed::taken) {
            ++load.queuedJobs;
            load.queuedBytes += weight;
            if (kept != job) *kept = std::move(*job);
            ++kept;
            continue;
        }
        unqueued(element, *job);
        refused.emplace_back(std::move(*job), admitted);
    }
    queued.erase(kept, queued.end());
    // Answered the latest first.
    std::reverse(refused.begin(), refused.end());
    return refused;
}

Handed ElementWorkers::admission(const Element* element, const Job& job) const
{
    WorkLoad load;
    if (element) {
        load.hasWork = true;
        // Not before it is found to stay silent: one time-out that the board's next answer contradicts
        // refuses nothing, neither what is queued nor what comes before that answer.
        load.silent = element->silence.stays;
        load.queuedJobs = element->queued.size();
        load.queuedBytes = element->bytes;
    }
    load.busyElements = elements_.size();
    load.nodeQueuedBytes = queuedBytes_;
    return admit(limits_, load, job.call, job.buffer.size() + limits_.jobOverheadBytes);
}

void ElementWorkers::queue(Element& element, Job& job)
{
    const std::size_t weight = job.buffer.size() + limits_.jobOverheadBytes;
    element.bytes += weight;
    queuedBytes_ += weight;
    if (heldInHeap(job.buffer)) {
        element.heapBytes += weight;
        element.peakHeapBytes = std::max(element.peakHeapBytes, element.heapBytes);
    }
    element.queued.push_back(std::move(job));
}

void ElementWorkers::unqueued(Element& element, const Job& job)
{
    const std::size_t weight = job.buffer.size() + limits_.jobOverheadBytes;
    element.bytes -= weight;
    queuedBytes_ -= weight;
    if (heldInHeap(job.buffer)) element.heapBytes -= weight;
}

ElementWorkers::Handed ElementWorkers::queueIfBusy(Job& job)
{
    std::lock_guard lock(mutex_);
    const auto it = elements_.find(job.header.objId);
    if (it == elements_.end()) return Handed::noWork;
    const Handed admitted = admission(&it->second, job);
    if (admitted == Handed::taken) queue(it->second, job);
    return admitted;
}

bool ElementWorkers::hasWork(std::uint64_t objId) const
{
    std::lock_guard lock(mutex_);
    return elements_.count(objId) != 0;
}

bool ElementWorkers::jobFindsSilence() noexcept { return runningJob.workers != nullptr && runningJob.silence.silent; }

bool ElementWorkers::silent(std::uint64_t objId) const
{
    std::lock_guard lock(mutex_);
    if (const auto it = elements_.find(objId); it != elements_.end()) return it->second.silence.silent;
    const auto idle = silentIdle_.find(objId);
    return idle != silentIdle_.end() && idle->second.silent;
}

void ElementWorkers::idle(std::unordered_map<std::uint64_t, Element>::iterator element)
{
    // An element whose last job heard no time-out starts answering again, whatever came before.
    const BoardSilence& was = element->second.silence;
    if (was.worthKeeping()) {
        if (silentIdle_.size() >= limits_.maxBusyElements) silentIdle_.erase(silentIdle_.begin());
        silentIdle_[element->first] = was;
    }
    elements_.erase(element);
}

void ElementWorkers::takeEnded(Joining& joining)
{
    if (ended_ == 0) return;
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!(*it)->ended) {
            ++it;
            continue;
        }
        joining.workers.push_back(std::move(*it));
        it = workers_.erase(it);
    }
    ended_ = 0;
}

ElementWorkers::Handed ElementWorkers::start(Job& job)
{
    // Declared before the lock: ended threads are joined once it is let go.
    Joining joining;
    std::lock_guard lock(mutex_);
    if (stopping_) return Handed::taken;
    takeEnded(joining);
    const std::uint64_t objId = job.header.objId;
    const auto busy = elements_.find(objId);
    const Handed admitted = admission(busy == elements_.end() ? nullptr : &busy->second, job);
    if (admitted != Handed::taken) return admitted;
    if (busy != elements_.end()) {
        queue(busy->second, job);
        return Handed::taken;
    }
    Worker* worker = nullptr;
    if (!idle_.empty()) {
        worker = idle_.back();
        idle_.pop_back();
    } else {
        auto made = std::make_unique<Worker>();
        worker = made.get();
        try {
            made->thread = threads::start([this, worker] { work(*worker); });
        } catch (const std::system_error&) {
            return Handed::noThread;
        }
        workers_.push_back(std::move(made));
    }
    // Claimed now, under the lock: no other element is handed to it before it wakes.
    worker->element = objId;
    worker->first = std::move(job);
    worker->assigned = true;
    Element& element = elements_.try_emplace(objId).first->second;
    if (const auto idle = silentIdle_.find(objId); idle != silentIdle_.end()) {
        element.silence = idle->second;
        silentIdle_.erase(idle);
    }
    busy_.store(elements_.size(), std::memory_order_relaxed);
    worker->wake.notify_one();
    return Handed::taken;
}

void ElementWorkers::work(Worker& self)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!self.wake.wait_for(lock, limits_.idleThreadEndsAfter, [&] { return stopping_ || self.assigned; })) {
            // Idle too long: out of the idle list, joined by the next start or the stop.
            idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
            self.ended = true;
            ++ended_;
            return;
        }
        if (stopping_) return;
        Job job = std::move(self.first);
        // This element's jobs, one at a time, until it has none: then it is idle again. Its
        // entry stays (empty) while a job runs: later jobs still queue behind it.
        for (;;) {
            const Element& before = elements_.find(self.element)->second;
            std::shared_ptr<void> endAfter;
            runningJob = RunningJob{};
            runningJob.workers = this;
            runningJob.endAfter = &endAfter;
            runningJob.element = self.element;
            runningJob.silence = before.silence;
            runningJob.beganUnansweredBy = before.silence.unansweredBy;
            lock.unlock();
            runner_(job);
            // Only what the job heard is needed past here: not a copy of its board lists.
            const bool heardTimeOut = runningJob.heardTimeOut, staysSilent = runningJob.silence.stays;
            runningJob = RunningJob{};
            letGoOfPayload(job.buffer);
            job = Job{};
            // What the job ended goes now that it has returned; these workers may go with it.
            endAfter.reset();
            // Stopped by its own job, on this thread: the workers, lock included, may be freed
            // memory by now, and the record is this thread's alone to free.
            if (self.orphaned) {
                delete &self;
                return;
            }
            lock.lock();
            if (stopping_) return;
            auto found = elements_.find(self.element);
            // A job that heard no time-out leaves its element answering, whatever the one
            // before heard: a quick call after a failed one finds the element as it is.
            if (!heardTimeOut) found->second.silence.answering();
            // The board stayed silent through a job after the one that heard it stop: what
            // each queued call would wait out is known now, and the calls queued while it
            // seemed to answer are admitted again, as a call coming now would be (admit).
            // One time-out that the board's next answer contradicts refuses nothing, nor does
            // one of another board.
            const bool stayedSilent = heardTimeOut && staysSilent;
            if (stayedSilent && found->second.silence.silent && !found->second.queued.empty()) {
                auto past = readmitQueued(found->second);
                if (!past.empty()) {
                    lock.unlock();
                    for (auto& [refused, why] : past) refuser_(refused, why);
                    past.clear();
                    lock.lock();
                    if (stopping_) return;
                    found = elements_.find(self.element);
                }
            }
            Element& element = found->second;
            if (element.queued.empty()) {
                const bool backlog = element.peakHeapBytes >= giveBackAfterBytes;
                idle(found);
                // Its last job's effects come before a later message runs elsewhere.
                busy_.store(elements_.size(), std::memory_order_release);
                if (backlog) {
                    lock.unlock();
                    giveBackFreedMemory();
                    lock.lock();
                    if (stopping_) return;
                }
                break;
            }
            job = std::move(element.queued.front());
            element.queued.pop_front();
            unqueued(element, job);
        }
        self.assigned = false;
        idle_.push_back(&self);
    }
}

bool ElementWorkers::endAfterOwnJob(std::shared_ptr<void>& owner)
{
    if (runningJob.workers != this || runningJob.endAfter == nullptr) return false;
    *runningJob.endAfter = std::move(owner);
    return true;
}

void ElementWorkers::giveBackSoon()
{
    Joining joining;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (trimming_) {
        trimAgain_ = true;
        return;
    }
    joining.trimmer = std::move(trimmer_);
    try {
        trimmer_ = threads::start([this] { trim(); });
        trimming_ = true;
    } catch (const std::system_error&) {
    }
}

void ElementWorkers::trim()
{
    std::unique_lock lock(mutex_);
    do {
        trimAgain_ = false;
        lock.unlock();
        giveBackFreedMemory();
        lock.lock();
    } while (trimAgain_ && !stopping_);
    trimming_ = false;
}

std::vector<ElementWorkers::Job> ElementWorkers::takeQueuedCallsOf(std::uint64_t caller)
{
    std::vector<Job> taken;
    std::lock_guard lock(mutex_);
    for (auto& [objId, element] : elements_) {
        // One pass: the jobs that stay move up over those taken, in order. Erased one at a time
        // from the middle, each would move those before or behind it, under the lock that every
        // board call and every message for a busy element waits for.
        auto& queued = element.queued;
        auto kept = queued.begin();
        for (auto it = queued.begin(); it != queued.end(); ++it) {
            if (it->caller == caller) {
                unqueued(element, *it);
                taken.push_back(std::move(*it));
            } else {
                if (kept != it) *kept = std::move(*it);
                ++kept;
            }
        }
        queued.erase(kept, queued.end());
    }
    return taken;
}

std::size_t ElementWorkers::busyElements() const
{
    std::lock_guard lock(mutex_);
    return elements_.size();
}

std::size_t ElementWorkers::threads() const
{
    std::lock_guard lock(mutex_);
    return workers_.size() - ended_;
}

std::size_t ElementWorkers::queuedBytes() const
{
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

void ElementWorkers::stop()
{
    std::vector<std::unique_ptr<Worker>> joining;
    std::thread trimmer;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        elements_.clear();
        silentIdle_.clear();
        busy_.store(0, std::memory_order_release);
        queuedBytes_ = 0;
        idle_.clear();
        ended_ = 0;
        joining.swap(workers_);
        trimmer = std::move(trimmer_);
    }
    if (trimmer.joinable()) trimmer.join();
    for (auto& worker : joining) worker->wake.notify_all();
    for (auto& worker : joining) {
        if (worker->thread.get_id() == std::this_thread::get_id()) {
            // A job that stops its own node: its thread still reads its record when the job
            // returns, and nothing else of these workers; it frees the record then. What its
            // board does meanwhile is told to nobody.
            runningJob.workers = nullptr;
            worker->orphaned = true;
            worker->thread.detach();
            (void)worker.release();
        } else if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

} // namespace kestrum
