#include "kestrum/Forks.hpp"

#include <pthread.h>

#include <mutex>

namespace kestrum {

namespace detail {
std::atomic<std::uint64_t> forks{0};
} // namespace detail

void countForks()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        pthread_atfork(nullptr, nullptr, [] { detail::forks.fetch_add(1, std::memory_order_relaxed); });
    });
}

} // namespace kestrum
