// Events per second through the event stream: a streaming node publishes batches
// over TCP on 127.0.0.1 to a receiving node, whose subscriber thread hands them to
// an event counter. One thread feeds the streamer and reads the counter, keeping at
// most a few megabytes in flight so that a stream faster than its reader is paced,
// not thinned; what was dropped anyway is printed with where.
//
//   taskset -c 3,4 ./build-release/bench/stream_bench [--events N] [--batch B] [--runs R] [--json]
//
// Batches rotate through 8 distinct ones, so no two consecutive sends share memory.
#include <algorithm>
#include <any>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graph/EventCounterSink.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "vantor/Event.hpp"

namespace {

using Event = vantor::Event;
using Batch = std::shared_ptr<std::vector<Event>>;

template <class Node>
std::uint64_t droppedBy(const Node& node)
{
    if constexpr (requires { node.getDroppedEvents(); }) return node.getDroppedEvents();
    else return 0;
}

struct Result {
    double seconds = 0;
    std::uint64_t sent = 0;
    std::uint64_t counted = 0;
    std::uint64_t droppedAtStreamer = 0;
    std::uint64_t droppedAtCounter = 0;
};

std::vector<Batch> distinctBatches(std::size_t size)
{
    std::mt19937 random(12345);
    std::vector<Batch> batches;
    for (int k = 0; k < 8; ++k) {
        auto batch = std::make_shared<std::vector<Event>>();
        batch->reserve(size);
        for (std::size_t i = 0; i < size; ++i)
            batch->emplace_back(0, random() % 480, random() % 640, 0, static_cast<std::uint32_t>(k * size + i),
                                random() & 1);
        batches.push_back(std::move(batch));
    }
    return batches;
}

Result run(std::uint64_t events, std::size_t batchSize)
{
    events = (events + batchSize - 1) / batchSize * batchSize; // whole batches
    graph::nodes::ZMQStreamingNode<Event> streamer;
    graph::nodes::ZMQReceivingNode<Event> receiver;
    graph::nodes::EventCounterSink<Event> counter;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    if (!receiver.addDestination(counter.getInputChannel())) throw std::runtime_error("wiring failed");
    receiver.setReceiverEndpoint(streamer.streamerEndpoint());
    const auto input =
        std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(*streamer.getInputChannel()).lock();

    // Until the subscription carries batches.
    const auto probe = std::make_shared<std::vector<Event>>(1);
    for (;;) {
        input->push(probe);
        streamer.apply();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (counter.getCount() > 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    counter.getCount();

    // The feeding thread sleeps until the counter's input gets a batch: a spinning feeder
    // would take a core from the threads it measures.
    const auto arrivals = std::make_shared<iris::WorkSignal>();
    std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(*counter.getInputChannel()).lock()->watch(arrivals);

    const auto batches = distinctBatches(batchSize);
    const std::uint64_t window = std::max<std::uint64_t>(4 * batchSize, (std::uint64_t{16} << 20) / sizeof(Event));
    const std::uint64_t droppedBefore = droppedBy(streamer) + droppedBy(counter);
    Result result;
    std::size_t next = 0;
    auto lastArrival = std::chrono::steady_clock::now();
    const auto start = lastArrival;
    while (result.counted + (droppedBy(streamer) + droppedBy(counter) - droppedBefore) < events) {
        const std::uint64_t seen = arrivals->count();
        while (result.sent < events && result.sent - result.counted < window) {
            input->push(batches[next++ % batches.size()]);
            result.sent += batchSize;
            streamer.apply();
        }
        const auto counted = counter.getCount();
        const auto now = std::chrono::steady_clock::now();
        if (counted > 0) {
            result.counted += counted;
            lastArrival = now;
        } else if (now - lastArrival > std::chrono::seconds(2)) {
            break; // what has not come in 2 s is lost
        } else {
            arrivals->waitWhile(seen, std::chrono::milliseconds(100));
        }
    }
    result.seconds = std::chrono::duration<double>(lastArrival - start).count();
    result.droppedAtStreamer = droppedBy(streamer);
    result.droppedAtCounter = droppedBy(counter);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t events = 20'000'000;
    std::size_t batch = 32768;
    int runs = 1;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--events" && i + 1 < argc) events = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--batch" && i + 1 < argc) batch = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--json") json = true;
        else {
            std::fprintf(stderr, "usage: %s [--events N] [--batch B] [--runs R] [--json]\n", argv[0]);
            return 2;
        }
    }
    for (int r = 0; r < runs; ++r) {
        const auto result = run(events, batch);
        const double rate = result.counted / result.seconds;
        if (json) {
            std::printf("{\"events\": %llu, \"batch\": %zu, \"counted\": %llu, \"seconds\": %.6f, \"rate\": %.1f, "
                        "\"dropped_streamer\": %llu, \"dropped_counter\": %llu}\n",
                        static_cast<unsigned long long>(result.sent), batch,
                        static_cast<unsigned long long>(result.counted), result.seconds, rate,
                        static_cast<unsigned long long>(result.droppedAtStreamer),
                        static_cast<unsigned long long>(result.droppedAtCounter));
        } else {
            std::printf("streamer -> receiver -> counter, batches of %zu: %llu of %llu events in %.3f s, %.2f M events/s; "
                        "dropped: %llu at the streamer (input and socket), %llu at the counter's input\n",
                        batch, static_cast<unsigned long long>(result.counted),
                        static_cast<unsigned long long>(result.sent), result.seconds, rate / 1e6,
                        static_cast<unsigned long long>(result.droppedAtStreamer),
                        static_cast<unsigned long long>(result.droppedAtCounter));
        }
        std::fflush(stdout);
    }
    return 0;
}
