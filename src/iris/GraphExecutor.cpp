/*
 * Runs nodes on a fixed set of threads fed by one queue. execute() reserves room in pending_
 * before it pushes, and task() gives back one unit per run, or per queued run released at the
 * stop. busy_ names the nodes being run, so a second worker that draws one only counts it and
 * moves on. An empty pointer ends the worker that takes it.
 */
#include "iris/GraphExecutor.hpp"

#include "process/Threads.hpp"
#include "kestrum/base/Log.hpp"

#include <exception>

namespace iris {

GraphExecutor::GraphExecutor(std::size_t threads, std::size_t maxPending)
    : queue(Channel<std::shared_ptr<NodeInterface>>::defaultCapacity), maxPending_(maxPending)
{
    running.store(true);
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers.push_back(threads::start([this] { task(); }));
}

GraphExecutor::~GraphExecutor()
{
    running.store(false);
    // One empty entry per worker: each takes one and leaves.
    for (std::size_t i = 0; i < workers.size(); ++i) queue.push(nullptr);
    for (auto& worker : workers) {
        if (worker.joinable()) worker.join();
    }
}

bool GraphExecutor::execute(const std::vector<std::shared_ptr<NodeInterface>>& nodes)
{
    const std::size_t count = nodes.size();
    std::size_t before = pending_.load();
    do {
        // With a limit of 4096 and 4090 pending, 6 nodes fit and 7 are refused. A failed exchange
        // reloads `before`, so the limit is tested again.
        if (before + count > maxPending_) return false;
    } while (!pending_.compare_exchange_weak(before, before + count));

    std::size_t wanted = 0;
    std::size_t queued = 0;
    for (const auto& node : nodes) {
        // An empty entry would stop a worker.
        if (!node) continue;
        ++wanted;
        if (queue.push(node)) ++queued;
    }
    // Returns the room of skipped and refused nodes: of 5 with one null and one refused, 3 were
    // queued and 2 units go back.
    pending_.fetch_sub(count - queued);
    return queued == wanted;
}

void GraphExecutor::task()
{
    for (;;) {
        auto node = queue.receive();
        if (!node) return;
        // Stopping: what is still queued is released, not run.
        if (!running.load(std::memory_order_acquire)) {
            pending_.fetch_sub(1);
            continue;
        }
        {
            std::lock_guard guard(busyMutex_);
            // The raw pointer is a sound key because the running worker's `node` holds the object
            // until the entry is erased.
            const auto [entry, free] = busy_.try_emplace(node.get(), 0);
            if (!free) {
                // Its worker runs it again when the present run ends.
                ++entry->second;
                continue;
            }
        }
        for (;;) {
            run(node);
            pending_.fetch_sub(1);
            std::lock_guard guard(busyMutex_);
            const auto entry = busy_.find(node.get());
            // Tested and erased under the mutex that guards the count, so a run added by another
            // worker is either seen here or starts a new entry.
            if (entry->second == 0 || !running.load(std::memory_order_acquire)) {
                pending_.fetch_sub(entry->second);
                busy_.erase(entry);
                break;
            }
            --entry->second;
        }
    }
}

void GraphExecutor::run(const std::shared_ptr<NodeInterface>& node)
{
    // An exception leaving the thread would end the process, so it is logged here and task() goes
    // on to settle pending_ and busy_.
    try {
        node->apply();
    } catch (const std::exception& e) {
        kestrum::classLogger("iris::GraphExecutor").error("node failed: %s", e.what());
    } catch (...) {
        kestrum::classLogger("iris::GraphExecutor").error("node failed: unknown exception");
    }
}

} // namespace iris
