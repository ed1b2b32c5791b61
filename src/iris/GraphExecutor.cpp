#include "iris/GraphExecutor.hpp"

#include <exception>
#include <iostream>

namespace iris {

GraphExecutor::GraphExecutor(std::size_t threads, std::size_t maxPending)
    : queue(Channel<std::shared_ptr<NodeInterface>>::defaultCapacity), maxPending_(maxPending)
{
    running.store(true);
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([this] { task(); });
}

GraphExecutor::~GraphExecutor()
{
    running.store(false);
    for (auto& worker : workers) {
        if (worker.joinable()) worker.join();
    }
}

bool GraphExecutor::execute(const std::vector<std::shared_ptr<NodeInterface>>& nodes)
{
    const std::size_t count = nodes.size();
    std::size_t before = pending_.load();
    do {
        if (before + count > maxPending_) return false;
    } while (!pending_.compare_exchange_weak(before, before + count));

    std::size_t wanted = 0;
    std::size_t queued = 0;
    for (const auto& node : nodes) {
        if (!node) continue;
        ++wanted;
        if (queue.push(node)) ++queued;
    }
    pending_.fetch_sub(count - queued);
    return queued == wanted;
}

void GraphExecutor::task()
{
    while (running.load(std::memory_order_acquire)) {
        auto node = queue.receiveOrTimeout(idleWait);
        if (!node) continue;
        {
            std::unique_lock guard(busyMutex_);
            if (!busy_.insert(node->get()).second) {
                // Another worker runs this node: queue it again behind the others and give
                // that run a moment, instead of circling on the same node.
                guard.unlock();
                if (!queue.push(std::move(*node))) pending_.fetch_sub(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
        }
        run(*node);
        {
            std::lock_guard guard(busyMutex_);
            busy_.erase(node->get());
        }
        pending_.fetch_sub(1);
    }
}

void GraphExecutor::run(const std::shared_ptr<NodeInterface>& node)
{
    try {
        node->apply();
    } catch (const std::exception& e) {
        std::cerr << "iris::GraphExecutor: node failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "iris::GraphExecutor: node failed: unknown exception" << std::endl;
    }
}

} // namespace iris
