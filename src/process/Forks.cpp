#include "process/Forks.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>

namespace kestrum {

namespace detail {
constinit std::atomic<void (*)(const ForkAwareMutex&)> tookAfterWaiting{nullptr};
} // namespace detail

// A wait of this thread for a lock, innermost first: a signal handler's wait nests in the one
// it interrupted. A child forked in such a handler comes out of the wait it was in with that
// wait's state; the step after the fork marks each of those locks that a thread of the parent
// holds, so that the waits look at their holder again rather than sleep for good.
struct ForkAwareWait {
    explicit ForkAwareWait(ForkAwareMutex& mutex) noexcept;
    ~ForkAwareWait();
    ForkAwareWait(const ForkAwareWait&) = delete;
    ForkAwareWait& operator=(const ForkAwareWait&) = delete;

    // In the child, on its one thread.
    static void lookAgainAfterFork() noexcept;

    ForkAwareMutex& mutex;
    ForkAwareWait* const outer;
};

namespace {
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && sizeof(std::atomic<std::uint64_t>) == 8);

// Read by a signal handler's fork on the same thread: an atomic, not for other threads.
thread_local constinit std::atomic<ForkAwareWait*> innermostWait{nullptr};

// The futex is the word's low half, which holds the flags: every change a sleeper must see
// changes it (the holder's name changes only through 0, or with `leftByFork`).
std::uint32_t* futexOf(std::atomic<std::uint64_t>& word) noexcept
{
    return reinterpret_cast<std::uint32_t*>(&word) + (std::endian::native == std::endian::little ? 0 : 1);
}

// Sleeps while the word's low half is the one expected; returns early on a signal or a wake.
void sleepOn(std::atomic<std::uint64_t>& word, std::uint64_t expected) noexcept
{
    ::syscall(SYS_futex, futexOf(word), FUTEX_WAIT_PRIVATE, static_cast<std::uint32_t>(expected), nullptr, nullptr,
              0);
}

[[maybe_unused]] const bool registered = (process::afterFork(ForkAwareWait::lookAgainAfterFork), true);
} // namespace

ForkAwareWait::ForkAwareWait(ForkAwareMutex& mutex) noexcept : mutex(mutex), outer(innermostWait.load())
{
    innermostWait.store(this);
}

ForkAwareWait::~ForkAwareWait() { innermostWait.store(outer); }

void ForkAwareWait::lookAgainAfterFork() noexcept
{
    for (ForkAwareWait* wait = innermostWait.load(); wait != nullptr; wait = wait->outer) {
        std::atomic<std::uint64_t>& word = wait->mutex.word_;
        const std::uint64_t held = word.load(std::memory_order_relaxed);
        if (held != 0 && !process::threadIsHere(held >> ForkAwareMutex::nameShift))
            word.fetch_or(ForkAwareMutex::leftByFork, std::memory_order_relaxed);
    }
}

bool ForkAwareMutex::waitUnlessHeldAtFork() noexcept
{
    const std::uint64_t mine = process::threadName() << nameShift;
    {
        const ForkAwareWait waiting(*this);
        std::uint64_t word = word_.load(std::memory_order_relaxed);
        for (;;) {
            if (word == 0) {
                // Others may sleep on it too: taken after a wait, its unlock wakes one.
                if (word_.compare_exchange_weak(word, mine | waited, std::memory_order_acquire,
                                                std::memory_order_relaxed))
                    break;
                continue;
            }
            // Held by a thread that did not come with a fork: nobody here lets it go.
            if (!process::threadIsHere(word >> nameShift)) return false;
            if ((word & waited) == 0 &&
                !word_.compare_exchange_weak(word, word | waited, std::memory_order_relaxed, std::memory_order_relaxed))
                continue;
            sleepOn(word_, word | waited);
            word = word_.load(std::memory_order_relaxed);
        }
    }
    if (auto* hook = detail::tookAfterWaiting.load(std::memory_order_relaxed)) hook(*this);
    return true;
}

void ForkAwareMutex::wakeOne() noexcept
{
    ::syscall(SYS_futex, futexOf(word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace kestrum
