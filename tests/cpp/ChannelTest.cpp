// iris::Channel and iris::Consumer.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/Channel.hpp"
#include "channel/Consumer.hpp"
#include "process/Threads.hpp"

using namespace std::chrono_literals;

TEST(Channel, KeepsEachProducersOrder)
{
    iris::Channel<int> channel;
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i) channel.push(i);
    });
    std::thread b([&] {
        for (int i = 0; i < 1000; ++i) channel.push(10000 + i);
    });
    a.join();
    b.join();
    int lastA = -1, lastB = 9999, count = 0;
    while (auto v = channel.tryReceive()) {
        if (*v < 10000) {
            EXPECT_GT(*v, lastA);
            lastA = *v;
        } else {
            EXPECT_GT(*v, lastB);
            lastB = *v;
        }
        ++count;
    }
    EXPECT_EQ(count, 2000);
}

TEST(Channel, ReceiveTimesOut)
{
    iris::Channel<std::string> channel;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.receiveOrTimeout(2000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1ms);
    channel.push(std::string("x"));
    EXPECT_EQ(channel.receiveOrTimeout(std::chrono::microseconds(1000)).value(), "x");
}

// A bounded channel of event batches takes a batch only while it holds fewer than
// its limit of batches and the batch fits its limit of bytes; an empty channel takes
// any one batch. What it refuses is counted in batches and events.
TEST(Channel, OfferKeepsTheBoundInBatchesAndBytesAndCountsWhatItDrops)
{
    using Batch = std::shared_ptr<std::vector<std::uint32_t>>;
    const auto batchOf = [](std::size_t n) { return std::make_shared<std::vector<std::uint32_t>>(n, 7u); };
    struct Case {
        const char* name;
        std::size_t maxBatches, maxBytes;
        std::vector<std::size_t> offered; // events per batch, in order
        std::vector<bool> taken;
    };
    const std::vector<Case> cases{
        {"within both limits", 4, 400, {10, 20, 30}, {true, true, true}},
        {"bytes: the batch that does not fit is refused, a smaller one later fits", 8, 100, {10, 10, 10, 5},
         {true, true, false, true}},
        {"an empty channel takes one batch larger than its byte limit", 8, 40, {100, 1}, {true, false}},
        {"batches: the count is a limit of its own, empty batches included", 2, 1000, {0, 0, 0, 1}, {true, true, false, false}},
    };
    for (const auto& c : cases) {
        iris::Channel<Batch> channel;
        channel.limit(c.maxBatches, c.maxBytes);
        std::uint64_t refusedBatches = 0, refusedEvents = 0, queuedBytes = 0;
        for (std::size_t i = 0; i < c.offered.size(); ++i) {
            EXPECT_EQ(channel.offer(batchOf(c.offered[i])), c.taken[i]) << c.name << ", batch " << i;
            if (c.taken[i]) queuedBytes += c.offered[i] * sizeof(std::uint32_t);
            else {
                ++refusedBatches;
                refusedEvents += c.offered[i];
            }
        }
        EXPECT_EQ(channel.queuedBytes(), queuedBytes) << c.name;
        EXPECT_EQ(channel.droppedValues(), refusedBatches) << c.name;
        EXPECT_EQ(channel.droppedEvents(), refusedEvents) << c.name;
        // Every road out gives the bytes back.
        channel.receiveOrTimeout(std::chrono::microseconds(0));
        if (auto batch = channel.tryReceive()) EXPECT_TRUE(*batch);
        while (channel.tryReceive()) {
        }
        EXPECT_EQ(channel.queuedBytes(), 0u) << c.name;
        EXPECT_TRUE(channel.offer(batchOf(1))) << c.name << ": drained, it takes batches again";
    }
}

// A value offered by move is moved in only when the channel takes it; a refused one
// stays with its sender, whole.
TEST(Channel, OfferMovesTheValueInOnlyWhenItTakesIt)
{
    using Batch = std::shared_ptr<std::vector<int>>;
    iris::Channel<Batch> channel;
    channel.limit(1, 1000);
    auto first = std::make_shared<std::vector<int>>(3, 1);
    const auto* const firstVector = first.get();
    EXPECT_TRUE(channel.offer(std::move(first)));
    EXPECT_FALSE(first);
    auto second = std::make_shared<std::vector<int>>(2, 2);
    EXPECT_FALSE(channel.offer(std::move(second)));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, std::vector<int>(2, 2));
    EXPECT_EQ(channel.droppedEvents(), 2u);
    auto got = channel.tryReceive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get(), firstVector);
    EXPECT_EQ(got->use_count(), 1);
    // Offered by reference, the sender keeps its hold.
    const auto third = std::make_shared<std::vector<int>>(1, 3);
    EXPECT_TRUE(channel.offer(third));
    EXPECT_EQ(third.use_count(), 2);
}

// push() is for channels that must take everything (node messages): no bound.
TEST(Channel, PushIgnoresTheBound)
{
    iris::Channel<std::shared_ptr<std::vector<char>>> channel;
    channel.limit(1, 1);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(channel.push(std::make_shared<std::vector<char>>(10)));
    EXPECT_EQ(channel.queuedBytes(), 50u);
    EXPECT_EQ(channel.droppedValues(), 0u);
    EXPECT_FALSE(channel.offer(std::make_shared<std::vector<char>>(1)));
}

// A consumer that watches another signal, or none, may free the one it watched as soon as
// watch() returns: no push still holds it then, however many producers push meanwhile.
TEST(Channel, AWatcherReplacedWhileProducersPushIsLetGoWhenWatchReturns)
{
    iris::Channel<int> channel;
    std::atomic<bool> pushing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&] {
            while (pushing) {
                if (channel.sizeApprox() < 1000) channel.push(1);
                else std::this_thread::yield();
            }
        });
    threads.emplace_back([&] { // the one consumer, as a channel has
        while (pushing) channel.tryReceive();
    });
    int heldIn = -1;
    for (int round = 0; round < 300 && heldIn < 0; ++round) {
        auto signal = std::make_shared<iris::WorkSignal>();
        const std::weak_ptr<iris::WorkSignal> watched = signal;
        channel.watch(signal);
        while (signal->count() < 2) std::this_thread::yield(); // pushes notify it
        signal.reset();
        channel.watch(round % 2 == 0 ? std::make_shared<iris::WorkSignal>() : nullptr);
        if (!watched.expired()) heldIn = round;
    }
    pushing = false;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(heldIn, -1) << "a push still held the watcher it replaced";
}

namespace {
class Collector final : public iris::Consumer<int> {
public:
    explicit Collector(iris::Channel<int>& channel) : iris::Consumer<int>(channel) { start(); }
    ~Collector() override { stop(); }

    std::vector<int> seen()
    {
        std::lock_guard lock(mutex);
        return items;
    }
    std::atomic<int> failures{0};

protected:
    void enqueuedItem(int&& item) override
    {
        if (item < 0) throw std::runtime_error("negative");
        std::lock_guard lock(mutex);
        items.push_back(item);
    }
    void itemFailed(const char*) noexcept override { ++failures; }

private:
    std::mutex mutex;
    std::vector<int> items;
};
} // namespace

TEST(Consumer, GoesOnAfterAFailingItem)
{
    iris::Channel<int> channel;
    Collector collector(channel);
    channel.push(1);
    channel.push(-1);
    channel.push(2);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (collector.seen().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(collector.seen(), (std::vector<int>{1, 2}));
    EXPECT_EQ(collector.failures, 1);
}

TEST(Consumer, StopsQuicklyWhenIdle)
{
    iris::Channel<int> channel;
    auto collector = std::make_unique<Collector>(channel);
    std::this_thread::sleep_for(5ms);
    const auto start = std::chrono::steady_clock::now();
    collector.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

namespace {
sigset_t maskOfThisThread()
{
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return mask;
}
} // namespace

// A thread of the system's own starts with every asynchronous signal blocked and the synchronous ones not,
// whatever the starting thread blocks; the starting thread's own mask is as it was.
TEST(Threads, StartWithTheAsynchronousSignalsBlockedAndLeaveTheStartersMaskAsItWas)
{
    sigset_t before;
    sigemptyset(&before);
    sigaddset(&before, SIGSEGV); // blocked by the starter: the new thread keeps it so
    sigaddset(&before, SIGWINCH);
    sigset_t saved;
    pthread_sigmask(SIG_SETMASK, &before, &saved);
    sigset_t started;
    threads::start([&] { started = maskOfThisThread(); }).join();
    const sigset_t after = maskOfThisThread();
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    for (int signal = 1; signal < 32; ++signal) { // 32 and 33 are glibc's, never blocked
        if (signal == SIGKILL || signal == SIGSTOP || signal == SIGSEGV) continue;
        const bool synchronous = signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP ||
                                 signal == SIGSYS;
        EXPECT_EQ(sigismember(&started, signal) == 1, !synchronous) << signal;
        EXPECT_EQ(sigismember(&after, signal) == 1, signal == SIGWINCH) << signal;
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) EXPECT_EQ(sigismember(&started, signal), 1) << signal;
    EXPECT_EQ(sigismember(&started, SIGSEGV), 1);
    EXPECT_EQ(sigismember(&after, SIGSEGV), 1);
}
