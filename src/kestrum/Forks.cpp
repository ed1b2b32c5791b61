#include "kestrum/Forks.hpp"

#include <chrono>
#include <mutex>
#include <thread>

namespace kestrum {

bool ForkAwareMutex::waitUnlessHeldAtFork()
{
    const std::uint64_t forks = process::forks();
    // Never forked: every holder is one of this process's threads.
    if (forks == 0) {
        mutex_.lock();
        return true;
    }
    const std::uint64_t here = forks + 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (unsigned tries = 0;; ++tries) {
        const std::uint64_t holder = holder_.load(std::memory_order_relaxed);
        if (holder == here) {
            mutex_.lock();
            return true;
        }
        if (holder != 0) return false;
        // Taken and not marked yet, or being let go: a moment's work, unless the fork fell in
        // between, when it stays so.
        if (mutex_.try_lock()) return true;
        if (tries < 64) {
            std::this_thread::yield();
        } else {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

} // namespace kestrum
