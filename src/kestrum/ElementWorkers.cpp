#include "kestrum/ElementWorkers.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrum {

void giveBackFreedMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {
// The workers whose job runs on this thread, and where that job hands over what is to end
// once it has returned (endAfterOwnJob).
struct RunningJob {
    const ElementWorkers* workers = nullptr;
    std::shared_ptr<void>* endAfter = nullptr;
};
thread_local RunningJob runningJob;

using Clock = std::chrono::steady_clock;
} // namespace

ElementWorkers::ElementWorkers(Runner runner, Limits limits) : runner_(std::move(runner)), limits_(limits)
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

bool ElementWorkers::stalled(const Element& element) const
{
    return element.lastTook >= limits_.stalledAfter || Clock::now() - element.inHandSince >= limits_.stalledAfter;
}

void ElementWorkers::queue(Element& element, Job& job)
{
    const std::size_t weight = job.buffer.size() + limits_.jobOverheadBytes;
    element.bytes += weight;
    queuedBytes_ += weight;
    element.peakBytes = std::max(element.peakBytes, element.bytes);
    element.queued.push_back(std::move(job));
}

ElementWorkers::Handed ElementWorkers::queueIfBusy(Job& job, bool callerGone)
{
    std::lock_guard lock(mutex_);
    const auto it = elements_.find(job.header.objId);
    if (it == elements_.end()) return Handed::noWork;
    if (callerGone) return Handed::callerGone;
    Element& element = it->second;
    // A write is never refused for its count: nobody would hear of it.
    if (job.call && element.queued.size() >= limits_.maxQueuedJobs && stalled(element)) return Handed::queueFull;
    const std::size_t weight = job.buffer.size() + limits_.jobOverheadBytes;
    if (!element.queued.empty() && element.bytes + weight > limits_.maxQueuedBytes) return Handed::bytesFull;
    if (queuedBytes_ != 0 && queuedBytes_ + weight > limits_.maxTotalQueuedBytes) return Handed::nodeBytesFull;
    queue(element, job);
    return Handed::taken;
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
    if (const auto busy = elements_.find(objId); busy != elements_.end()) {
        // Busy after all: behind its work, as queueIfBusy would.
        queue(busy->second, job);
        return Handed::taken;
    }
    if (elements_.size() >= limits_.maxBusyElements) return Handed::tooManyBusy;
    Worker* worker = nullptr;
    if (!idle_.empty()) {
        worker = idle_.back();
        idle_.pop_back();
    } else {
        auto made = std::make_unique<Worker>();
        worker = made.get();
        try {
            made->thread = std::thread([this, worker] { work(*worker); });
        } catch (const std::system_error&) {
            return Handed::noThread;
        }
        workers_.push_back(std::move(made));
    }
    // Claimed now, under the lock: no other element is handed to it before it wakes.
    worker->element = objId;
    worker->first = std::move(job);
    worker->assigned = true;
    elements_.try_emplace(objId).first->second.inHandSince = Clock::now();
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
            lock.unlock();
            std::shared_ptr<void> endAfter;
            runningJob = RunningJob{this, &endAfter};
            runner_(job);
            runningJob = RunningJob{};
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
            Element& element = found->second;
            const auto now = Clock::now();
            element.lastTook = now - element.inHandSince;
            if (element.queued.empty()) {
                const bool backlog = element.peakBytes >= giveBackAfterBytes;
                elements_.erase(found);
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
            const std::size_t weight = job.buffer.size() + limits_.jobOverheadBytes;
            element.bytes -= weight;
            queuedBytes_ -= weight;
            element.inHandSince = now;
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
        trimmer_ = std::thread([this] { trim(); });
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
        auto& queued = element.queued;
        for (auto it = queued.begin(); it != queued.end();) {
            if (it->caller != caller) {
                ++it;
                continue;
            }
            const std::size_t weight = it->buffer.size() + limits_.jobOverheadBytes;
            element.bytes -= weight;
            queuedBytes_ -= weight;
            taken.push_back(std::move(*it));
            it = queued.erase(it);
        }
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
            // returns, and nothing else of these workers; it frees the record then.
            worker->orphaned = true;
            worker->thread.detach();
            (void)worker.release();
        } else if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

} // namespace kestrum
