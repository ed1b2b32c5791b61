#pragma once
// Output batches whose memory is used again: a batch let go by its last holder
// returns its vector, emptied but with its capacity, to the pool it came from.
// A stage that makes a batch per pass then writes into pages it already touched
// instead of faulting in a fresh multi-megabyte allocation every time.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace graph::nodes {

template <class E>
class BatchPool {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    // Vectors kept for reuse; larger ones, and more than `keep`, are freed.
    static constexpr std::size_t defaultKeep = 8;
    static constexpr std::size_t defaultLargestKeptBytes = std::size_t{64} << 20;

    explicit BatchPool(std::size_t keep = defaultKeep, std::size_t largestKeptBytes = defaultLargestKeptBytes)
        : shelf(std::make_shared<Shelf>(keep, largestKeptBytes / sizeof(E)))
    {
    }

    // An empty batch; its vector may have room from an earlier use. Copies of a pool share its vectors.
    Batch take() const
    {
        std::unique_ptr<std::vector<E>> vector;
        if (auto guard = shelf->tryLock(); guard.owns_lock() && !shelf->vectors.empty()) {
            vector = std::move(shelf->vectors.back());
            shelf->vectors.pop_back();
        }
        if (!vector) vector = std::make_unique<std::vector<E>>();
        return Batch(vector.release(), Return{shelf});
    }

    // A batch of at least `capacity` events' room.
    Batch take(std::size_t capacity) const
    {
        auto batch = take();
        batch->reserve(capacity);
        return batch;
    }

private:
    struct Shelf {
        Shelf(std::size_t keep, std::size_t largest) : keep(keep), largest(largest) {}
        // Reuse is only a saving: a shelf held longer than a moment is passed by, not waited for. In
        // a process forked while another thread of its parent held it, it is held for good: once
        // passed by, it is tried once until it is had again.
        std::unique_lock<std::mutex> tryLock()
        {
            std::unique_lock guard(mutex, std::try_to_lock);
            if (!guard.owns_lock() && !passedBy.load(std::memory_order_relaxed)) {
                for (int tries = 0; !guard.owns_lock() && tries < 64; ++tries) {
                    std::this_thread::yield();
                    (void)guard.try_lock();  // owns_lock() is the answer the loop reads
                }
                if (!guard.owns_lock()) passedBy.store(true, std::memory_order_relaxed);
            }
            if (guard.owns_lock() && passedBy.load(std::memory_order_relaxed))
                passedBy.store(false, std::memory_order_relaxed);
            return guard;
        }

        std::atomic<bool> passedBy{false};

        std::mutex mutex;
        std::vector<std::unique_ptr<std::vector<E>>> vectors;
        const std::size_t keep;
        const std::size_t largest;
    };

    // The deleter: back on the shelf when there is room, else freed. Holds the
    // shelf, so a batch may outlive the node that made it.
    struct Return {
        std::shared_ptr<Shelf> shelf;
        void operator()(std::vector<E>* vector) const noexcept
        {
            std::unique_ptr<std::vector<E>> owned(vector);
            if (owned->capacity() > shelf->largest) return;
            owned->clear();
            auto guard = shelf->tryLock();
            if (guard.owns_lock() && shelf->vectors.size() < shelf->keep) {
                try {
                    shelf->vectors.push_back(std::move(owned));
                } catch (...) {
                }
            }
        }
    };

    std::shared_ptr<Shelf> shelf;
};

} // namespace graph::nodes
