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

ElementWorkers::ElementWorkers(Runner runner, Limits limits) : runner_(std::move(runner)), limits_(limits)
{
    if (limits_.maxBusyElements == 0) limits_.maxBusyElements = 1;
}

ElementWorkers::~ElementWorkers() { stop(); }

ElementWorkers::Handed ElementWorkers::queueIfBusy(Job& job, bool callerGone)
{
    std::lock_guard lock(mutex_);
    const auto it = elements_.find(job.header.objId);
    if (it == elements_.end()) return Handed::noWork;
    if (callerGone) return Handed::callerGone;
    Element& element = it->second;
    if (element.queued.size() >= limits_.maxQueuedJobs) return Handed::queueFull;
    if (!element.queued.empty() && element.bytes + job.buffer.size() > limits_.maxQueuedBytes)
        return Handed::bytesFull;
    element.bytes += job.buffer.size();
    element.peakBytes = std::max(element.peakBytes, element.bytes);
    element.queued.push_back(std::move(job));
    return Handed::taken;
}

ElementWorkers::Handed ElementWorkers::start(Job& job)
{
    std::lock_guard lock(mutex_);
    if (stopping_) return Handed::taken;
    const std::uint64_t objId = job.header.objId;
    if (elements_.count(objId) != 0) {
        // Busy after all: behind its work, as queueIfBusy would.
        Element& element = elements_[objId];
        element.bytes += job.buffer.size();
        element.peakBytes = std::max(element.peakBytes, element.bytes);
        element.queued.push_back(std::move(job));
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
    elements_.try_emplace(objId);
    busy_.store(elements_.size(), std::memory_order_relaxed);
    worker->wake.notify_one();
    return Handed::taken;
}

void ElementWorkers::work(Worker& self)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        self.wake.wait(lock, [&] { return stopping_ || self.assigned; });
        if (stopping_) return;
        Job job = std::move(self.first);
        // This element's jobs, one at a time, until it has none: then it is idle again. Its
        // entry stays (empty) while a job runs: later jobs still queue behind it.
        for (;;) {
            lock.unlock();
            runner_(job);
            job = Job{};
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
            element.bytes -= job.buffer.size();
        }
        self.assigned = false;
        idle_.push_back(&self);
    }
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
            element.bytes -= it->buffer.size();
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
    return workers_.size();
}

void ElementWorkers::stop()
{
    std::vector<std::unique_ptr<Worker>> joining;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        elements_.clear();
        busy_.store(0, std::memory_order_release);
        idle_.clear();
        joining.swap(workers_);
    }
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
