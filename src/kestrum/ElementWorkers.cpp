#include "kestrum/ElementWorkers.hpp"

#include <utility>

namespace kestrum {

ElementWorkers::ElementWorkers(Runner runner, std::size_t maxThreads)
    : runner_(std::move(runner)), maxThreads_(maxThreads == 0 ? 1 : maxThreads)
{
}

ElementWorkers::~ElementWorkers() { stop(); }

bool ElementWorkers::queueIfBusy(Job& job)
{
    std::lock_guard lock(mutex_);
    const auto it = elements_.find(job.header.objId);
    if (it == elements_.end()) return false;
    it->second.push_back(std::move(job));
    return true;
}

void ElementWorkers::start(Job&& job)
{
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const std::uint64_t objId = job.header.objId;
    auto [it, added] = elements_.try_emplace(objId);
    it->second.push_back(std::move(job));
    if (!added) return; // already busy: it runs in turn
    waiting_.push_back(objId);
    if (idle_ > 0 || threads_.size() >= maxThreads_) {
        ready_.notify_one();
        return;
    }
    threads_.emplace_back([this] { work(); });
}

void ElementWorkers::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (stopping_) return;
        const std::uint64_t objId = waiting_.front();
        waiting_.pop_front();
        // This element's jobs, one at a time, until it has none: then it is idle again.
        for (;;) {
            auto element = elements_.find(objId);
            if (element->second.empty()) {
                elements_.erase(element);
                break;
            }
            Job job = std::move(element->second.front());
            element->second.pop_front();
            // Its slot stays (empty) while the job runs: later jobs still queue behind it.
            lock.unlock();
            runner_(job);
            lock.lock();
            if (stopping_) return;
        }
    }
}

std::size_t ElementWorkers::busyElements() const
{
    std::lock_guard lock(mutex_);
    return elements_.size();
}

void ElementWorkers::stop()
{
    std::vector<std::thread> joining;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        elements_.clear();
        waiting_.clear();
        joining.swap(threads_);
    }
    ready_.notify_all();
    for (auto& thread : joining) {
        if (thread.get_id() == std::this_thread::get_id()) thread.detach(); // a job that stops its own node
        else if (thread.joinable()) thread.join();
    }
}

} // namespace kestrum
