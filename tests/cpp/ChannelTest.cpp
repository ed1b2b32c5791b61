// iris::Channel and iris::Consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/Channel.hpp"
#include "channel/Consumer.hpp"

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
