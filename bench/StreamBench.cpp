// Events per second through the event stream: a streaming node publishes batches
// over TCP on 127.0.0.1 to a receiving node, whose subscriber thread hands them to
// a counter (counting as they are pushed, as an EventCounterSink does). The sender keeps at most a few megabytes in flight, so that a
// stream faster than its reader is paced, not thinned; what was dropped anyway is
// printed with where.
//
// In one process (one thread feeds the streamer and reads the counter):
//
//   taskset -c 2,3 ./build-release/bench/stream_bench [--events N] [--batch B] [--runs R] [--json]
//
// Or each side in a process of its own, paced by the receiver's counts, which it writes
// (8-byte native integers) into a pipe that the sender reads:
//
//   stream_bench --send tcp://127.0.0.1:* --acks FD [--events N] [--batch B] [--json]
//   stream_bench --receive ENDPOINT --acks FD [--events N] [--batch B] [--json]
//
// The sender prints "ready <endpoint>", publishes empty batches until the receiver's first
// count arrives (the subscription stands), then the run. Each side prints its CPU time
// (getrusage: every thread of the process) over the run and CLOCK_MONOTONIC stamps, so that
// a caller can put the two together: the rate is what the receiver counted over the time from
// the sender's start to the receiver's last arrival.
//
// Batches rotate through 8 distinct ones, so no two consecutive sends share memory.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graph/ZMQStreamNodes.hpp"
#include "vantor/Event.hpp"

namespace {

using Event = vantor::Event;
using Batch = std::shared_ptr<std::vector<Event>>;
using Clock = std::chrono::steady_clock;

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CLOCK_MONOTONIC in seconds, comparable between processes (Python's time.monotonic()).
double stamp(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// Events in flight at most: 16 MB of records, and at least 4 batches.
std::uint64_t windowFor(std::size_t batchSize)
{
    return std::max<std::uint64_t>(4 * batchSize, (std::uint64_t{16} << 20) / sizeof(Event));
}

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

std::shared_ptr<iris::Channel<Batch>> channelOf(const std::any* handle)
{
    return std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(*handle).lock();
}

// The receiving node's destination: counts events and batches as they are pushed (as an
// EventCounterSink does, queueing nothing) and wakes the program's thread only once the count
// reaches the mark that thread set, so the thread that measures costs one wake-up per mark
// rather than one per batch.
class Arrivals {
public:
    Arrivals() { channel->setHook(tally); }

    const std::any* input() const { return &handle; }
    std::uint64_t events() const { return tally->events.load(); }
    std::uint64_t batches() const { return tally->batches.load(); }

    // Waits until `events` events or `batches` batches have arrived in all, or `limit` has passed.
    void waitFor(std::uint64_t events, std::uint64_t batches, std::chrono::milliseconds limit)
    {
        tally->eventMark.store(events);
        tally->batchMark.store(batches);
        const std::uint64_t seen = tally->signal.count();
        if (tally->events.load() >= events || tally->batches.load() >= batches) return;
        tally->signal.waitWhile(seen, limit);
    }

private:
    struct Tally final : iris::ChannelHook<Batch> {
        bool take(Batch& batch) override
        {
            const std::uint64_t n = batch ? batch->size() : 0;
            const std::uint64_t total = events.fetch_add(n) + n;
            const std::uint64_t count = batches.fetch_add(1) + 1;
            batch.reset();
            if (total >= eventMark.load() || count >= batchMark.load()) signal.notify();
            return true;
        }
        std::atomic<std::uint64_t> events{0}, batches{0};
        std::atomic<std::uint64_t> eventMark{UINT64_MAX}, batchMark{UINT64_MAX};
        iris::WorkSignal signal;
    };

    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
    std::shared_ptr<iris::Channel<Batch>> channel = std::make_shared<iris::Channel<Batch>>();
    std::any handle = std::weak_ptr<iris::Channel<Batch>>(channel);
};

// ---- one process ---------------------------------------------------------------------

struct Result {
    double seconds = 0;
    double cpu = 0;
    std::uint64_t sent = 0;
    std::uint64_t counted = 0;
    std::uint64_t droppedAtStreamer = 0;
};

Result run(std::uint64_t events, std::size_t batchSize)
{
    events = (events + batchSize - 1) / batchSize * batchSize; // whole batches
    graph::nodes::ZMQStreamingNode<Event> streamer;
    graph::nodes::ZMQReceivingNode<Event> receiver;
    Arrivals arrivals;
    streamer.setStreamerEndpoint("tcp://127.0.0.1:*");
    if (!receiver.addDestination(arrivals.input())) throw std::runtime_error("wiring failed");
    receiver.setReceiverEndpoint(streamer.streamerEndpoint());
    const auto input = channelOf(streamer.getInputChannel());

    // Empty batches until the subscription carries them: they count no events.
    const auto empty = std::make_shared<std::vector<Event>>();
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (arrivals.batches() == 0) {
        if (Clock::now() > giveUp) throw std::runtime_error("the subscription carried nothing within 60 s");
        input->push(empty);
        streamer.apply();
        arrivals.waitFor(UINT64_MAX, 1, std::chrono::milliseconds(5));
    }

    // The feeding thread sleeps until a quarter of the window has arrived: a spinning feeder
    // would take a core from the threads it measures.
    const auto batches = distinctBatches(batchSize);
    const std::uint64_t window = windowFor(batchSize);
    const std::uint64_t quarter = std::max<std::uint64_t>(1, window / 4);
    const std::uint64_t droppedBefore = streamer.getDroppedEvents();
    const std::uint64_t countedBefore = arrivals.events();
    Result result;
    std::size_t next = 0;
    const double cpuBefore = cpuSeconds();
    auto lastArrival = Clock::now();
    const auto start = lastArrival;
    for (;;) {
        const std::uint64_t dropped = streamer.getDroppedEvents() - droppedBefore;
        const std::uint64_t counted = arrivals.events() - countedBefore;
        const auto now = Clock::now();
        if (counted > result.counted) {
            result.counted = counted;
            lastArrival = now;
        } else if (now - lastArrival > std::chrono::seconds(2)) {
            break; // what has not come in 2 s is lost
        }
        if (counted + dropped >= events) break;
        while (result.sent < events && result.sent - counted - dropped < window) {
            input->push(batches[next++ % batches.size()]);
            result.sent += batchSize;
            streamer.apply();
        }
        const std::uint64_t more = std::min(quarter, result.sent - counted - dropped);
        arrivals.waitFor(countedBefore + counted + more, UINT64_MAX, std::chrono::milliseconds(100));
    }
    result.cpu = cpuSeconds() - cpuBefore;
    result.seconds = std::chrono::duration<double>(lastArrival - start).count();
    result.droppedAtStreamer = streamer.getDroppedEvents() - droppedBefore;
    return result;
}

// ---- each side in its own process ------------------------------------------------------

// The receiver's counts, as the sender reads them from the pipe.
class Acks {
public:
    explicit Acks(int fd) : fd(fd) {}

    // Waits up to `limit` for counts; the latest one, if any came.
    std::optional<std::uint64_t> next(std::chrono::milliseconds limit)
    {
        pollfd item{fd, POLLIN, 0};
        if (::poll(&item, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        std::uint64_t values[64];
        // Each count is one write of 8 bytes, below PIPE_BUF: whole counts only.
        const ssize_t got = ::read(fd, values, sizeof values);
        if (got < static_cast<ssize_t>(sizeof(std::uint64_t))) {
            if (got == 0) throw std::runtime_error("the receiver closed its pipe");
            return std::nullopt;
        }
        return values[got / sizeof(std::uint64_t) - 1];
    }

private:
    int fd;
};

void writeCount(int fd, std::uint64_t value)
{
    while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int sendSide(const std::string& endpoint, int ackFd, std::uint64_t events, std::size_t batchSize, bool json)
{
    events = (events + batchSize - 1) / batchSize * batchSize;
    graph::nodes::ZMQStreamingNode<Event> streamer;
    streamer.setStreamerEndpoint(endpoint);
    const auto input = channelOf(streamer.getInputChannel());
    std::printf("ready %s\n", streamer.streamerEndpoint().c_str());
    std::fflush(stdout);

    // Empty batches until the receiver has one: they count no events.
    Acks acks(ackFd);
    const auto empty = std::make_shared<std::vector<Event>>();
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        input->push(empty);
        streamer.apply();
        if (acks.next(std::chrono::milliseconds(5))) break;
        if (Clock::now() > giveUp) throw std::runtime_error("no receiver subscribed within 60 s");
    }

    const auto batches = distinctBatches(batchSize);
    const std::uint64_t window = windowFor(batchSize);
    const std::uint64_t droppedBefore = streamer.getDroppedEvents();
    std::uint64_t sent = 0, acked = 0;
    std::size_t next = 0;
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    auto lastAck = start;
    while (acked + (streamer.getDroppedEvents() - droppedBefore) < events) {
        while (sent < events && sent - acked < window) {
            input->push(batches[next++ % batches.size()]);
            sent += batchSize;
            streamer.apply();
        }
        if (const auto count = acks.next(std::chrono::milliseconds(100))) {
            acked = *count;
            lastAck = Clock::now();
        } else if (Clock::now() - lastAck > std::chrono::seconds(2)) {
            break;
        }
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const auto end = Clock::now();
    const std::uint64_t dropped = streamer.getDroppedEvents() - droppedBefore;
    if (json) {
        std::printf("{\"role\": \"send\", \"events\": %llu, \"batch\": %zu, \"start\": %.6f, \"end\": %.6f, "
                    "\"cpu_seconds\": %.6f, \"dropped_streamer\": %llu}\n",
                    static_cast<unsigned long long>(sent), batchSize, stamp(start), stamp(end), cpu,
                    static_cast<unsigned long long>(dropped));
    } else {
        std::printf("sender, batches of %zu: %llu events sent in %.3f s, %.4f CPU-s per million events; "
                    "dropped at the streamer: %llu\n",
                    batchSize, static_cast<unsigned long long>(sent),
                    std::chrono::duration<double>(end - start).count(), cpu / (sent / 1e6),
                    static_cast<unsigned long long>(dropped));
    }
    std::fflush(stdout);
    return 0;
}

int receiveSide(const std::string& endpoint, int ackFd, std::uint64_t events, std::size_t batchSize, bool json)
{
    events = (events + batchSize - 1) / batchSize * batchSize;
    graph::nodes::ZMQReceivingNode<Event> receiver;
    Arrivals arrivals;
    if (!receiver.addDestination(arrivals.input())) throw std::runtime_error("wiring failed");
    receiver.setReceiverEndpoint(endpoint);

    // The sender's empty batches until one comes: the subscription stands.
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (arrivals.batches() == 0) {
        if (Clock::now() > giveUp) throw std::runtime_error("nothing arrived within 60 s");
        arrivals.waitFor(UINT64_MAX, 1, std::chrono::milliseconds(100));
    }
    writeCount(ackFd, 0);

    const std::uint64_t quarter = std::max<std::uint64_t>(1, windowFor(batchSize) / 4);
    std::uint64_t counted = 0, reported = 0;
    const double cpuBefore = cpuSeconds();
    std::optional<Clock::time_point> first;
    auto lastArrival = Clock::now();
    for (;;) {
        const std::uint64_t total = arrivals.events();
        const auto now = Clock::now();
        if (total > counted) {
            if (!first) first = now;
            counted = total;
            lastArrival = now;
        }
        if (counted >= reported + quarter || (counted >= events && counted != reported)) {
            writeCount(ackFd, counted);
            reported = counted;
        }
        if (counted >= events) break;
        if (total == counted && now - lastArrival > std::chrono::seconds(2)) break; // the rest is lost
        arrivals.waitFor(std::min(events, reported + quarter), UINT64_MAX, std::chrono::milliseconds(100));
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double firstStamp = first ? stamp(*first) : 0.0;
    if (json) {
        std::printf("{\"role\": \"receive\", \"batch\": %zu, \"counted\": %llu, \"first\": %.6f, \"last\": %.6f, "
                    "\"cpu_seconds\": %.6f}\n",
                    batchSize, static_cast<unsigned long long>(counted), firstStamp, stamp(lastArrival), cpu);
    } else {
        std::printf("receiver, batches of %zu: %llu events counted, %.4f CPU-s per million events\n", batchSize,
                    static_cast<unsigned long long>(counted), counted ? cpu / (counted / 1e6) : 0.0);
    }
    std::fflush(stdout);
    return 0;
}

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--events N] [--batch B] [--runs R] [--json]\n"
                 "       %s --send ENDPOINT --acks FD [--events N] [--batch B] [--json]\n"
                 "       %s --receive ENDPOINT --acks FD [--events N] [--batch B] [--json]\n",
                 program, program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t events = 20'000'000;
    std::size_t batch = 32768;
    int runs = 1;
    bool json = false;
    std::string role, endpoint;
    int ackFd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--events" && i + 1 < argc) events = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--batch" && i + 1 < argc) batch = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--json") json = true;
        else if ((arg == "--send" || arg == "--receive") && i + 1 < argc) role = arg.substr(2), endpoint = argv[++i];
        else if (arg == "--acks" && i + 1 < argc) ackFd = std::atoi(argv[++i]);
        else return usage(argv[0]);
    }
    if (batch == 0 || (!role.empty() && ackFd < 0)) return usage(argv[0]);
    try {
        if (role == "send") return sendSide(endpoint, ackFd, events, batch, json);
        if (role == "receive") return receiveSide(endpoint, ackFd, events, batch, json);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stream_bench: %s\n", e.what());
        return 1;
    }
    for (int r = 0; r < runs; ++r) {
        const auto result = run(events, batch);
        const double rate = result.counted / result.seconds;
        if (json) {
            std::printf("{\"events\": %llu, \"batch\": %zu, \"counted\": %llu, \"seconds\": %.6f, \"rate\": %.1f, "
                        "\"cpu_seconds\": %.6f, \"dropped_streamer\": %llu}\n",
                        static_cast<unsigned long long>(result.sent), batch,
                        static_cast<unsigned long long>(result.counted), result.seconds, rate, result.cpu,
                        static_cast<unsigned long long>(result.droppedAtStreamer));
        } else {
            std::printf("streamer -> receiver, batches of %zu: %llu of %llu events in %.3f s, %.2f M events/s, "
                        "%.4f CPU-s per million events; dropped: %llu at the streamer (input and socket)\n",
                        batch, static_cast<unsigned long long>(result.counted),
                        static_cast<unsigned long long>(result.sent), result.seconds, rate / 1e6,
                        result.counted ? result.cpu / (result.counted / 1e6) : 0.0,
                        static_cast<unsigned long long>(result.droppedAtStreamer));
        }
        std::fflush(stdout);
    }
    return 0;
}
