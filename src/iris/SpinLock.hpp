#pragma once
// A lock for short sections. A graph pass holds it while its nodes run, which
// can take milliseconds, so a waiter yields its processor after a few tries
// instead of keeping it busy.
#include <atomic>
#include <thread>

namespace iris {

class SpinLock {
public:
    void lock() noexcept
    {
        for (unsigned attempt = 0; flag.exchange(true, std::memory_order_acquire); ++attempt) {
            if (attempt >= spinsBeforeYield) std::this_thread::yield();
        }
    }
    bool try_lock() noexcept { return !flag.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { flag.store(false, std::memory_order_release); }

private:
    static constexpr unsigned spinsBeforeYield = 64;
    std::atomic<bool> flag{false};
};

} // namespace iris
