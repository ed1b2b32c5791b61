#pragma once
// Publishes batches of plain records as two frames: an 8-byte header value, then
// the records' raw memory image. No serialization step and no copy: ZeroMQ sends
// straight from the batch, which it keeps alive until every subscriber's copy is
// written out, and the receiving side copies the bytes straight back into records
// of the same layout.
//
// What ZeroMQ holds is bounded in bytes: a batch that would take it past the bound
// (subscribers slower than the stream) is dropped and counted, never queued. While there
// are several subscribers, each also has a queue of its own, bounded in messages, where
// ZeroMQ drops what a subscriber that reads too slowly (or not at all, a stopped process)
// has no room for: that subscriber alone loses it, and its own share of the bound is what
// its queue holds.
//
// Neither kind of drop can be seen by a subscriber in the batches themselves, so while
// anything may have been lost the stream carries position messages between the batches:
// one frame of 8 bytes, the number of events of the batches handed to the stream before it
// (sent or dropped). A subscriber counts what it lost between two positions from what it
// received meanwhile. They go only while a subscriber is behind or a batch was dropped, and
// once more after: a stream that every subscriber keeps up with carries none. A receiver
// that does not know them takes a one-frame message as a header without a batch.
//
// ZeroMQ turns Nagle's algorithm off on its TCP connections, and it stays off: a message
// larger than ZeroMQ's 8 KB write batch goes out in two writes, and with Nagle the second
// waited for the acknowledgement of the first, so a sparse stream's batch arrived with the
// next one (1,024 events every 5 ms: 5 ms late instead of 0.1 ms). The price is a segment
// per write, which a busy stream of small batches pays in CPU on both sides.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <zmq.hpp>

#include "kestrum/ZMQOrdering.hpp"

namespace kestrum {

template <class E>
class ZMQFastCollectionStreamer {
    static_assert(std::is_trivially_copyable_v<E>, "records travel as their memory image");

public:
    using Batch = std::shared_ptr<std::vector<E>>;

    static constexpr std::size_t defaultMaxBytesQueued = std::size_t{64} << 20;
    // What one message costs ZeroMQ beyond its records, as counted against the bound,
    // so that a stream of empty batches is bounded too.
    static constexpr std::size_t messageOverhead = 256;

    // While several subscribers share the socket, each one's own queue is bounded in messages
    // (ZeroMQ counts nothing else) to hold about half the bound at the batches the stream
    // carries, so one subscriber that stops reading leaves the rest to the others. It follows
    // the batches' mean size. A subscriber alone has the whole bound: no queue of its own.
    static constexpr int fewestQueuedPerSubscriber = 16;
    static int subscriberQueueFor(std::size_t maxBytesQueued, double meanCost, int subscribers)
    {
        if (subscribers < 2) return 0;
        const std::size_t share = maxBytesQueued / 2;
        const std::size_t most = std::max<std::size_t>(share / messageOverhead, fewestQueuedPerSubscriber);
        const auto queued = static_cast<std::size_t>(static_cast<double>(share) / std::max(meanCost, 1.0));
        return static_cast<int>(
            std::clamp<std::size_t>(queued, fewestQueuedPerSubscriber, std::min<std::size_t>(most, 1u << 30)));
    }
    // While positions go out because a subscriber stays behind, one at most this often.
    static constexpr std::chrono::milliseconds positionInterval{100};

    // Binds a PUB socket; throws zmq::error_t (the socket is closed again) when it cannot.
    // `position`: the events of the stream before this socket (an earlier endpoint's), so
    // that positions go on rising.
    ZMQFastCollectionStreamer(zmq::context_t& context, const std::string& endpoint,
                              std::size_t maxBytesQueued = defaultMaxBytesQueued, std::uint64_t position = 0)
        : context(&context), socket(context, ZMQ_PUB), maxBytesQueued(maxBytesQueued),
          position(position)
    {
        // Set before the bind: each subscriber's queue takes it when it connects (and ZeroMQ
        // applies a later change to the queues it has). The byte bound below decides what
        // the socket drops, and counts it.
        socket.set(zmq::sockopt::sndhwm, 0);
        // Connections are counted from the socket's own events, read as batches go.
        const std::string watch = "inproc://kestrum-stream-subscribers-" + std::to_string(nextWatchNumber());
        if (zmq_socket_monitor(socket.handle(), watch.c_str(), ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED) != 0)
            throw zmq::error_t();
        connections = zmq::socket_t(context, ZMQ_PAIR);
        connections.set(zmq::sockopt::linger, 0);
        connections.connect(watch);
        socket.bind(endpoint);
        // Unsent batches are worthless once the streamer goes.
        socket.set(zmq::sockopt::linger, 0);
    }

    ~ZMQFastCollectionStreamer() { zmq_socket_monitor(socket.handle(), nullptr, 0); }
    ZMQFastCollectionStreamer(const ZMQFastCollectionStreamer&) = delete;
    ZMQFastCollectionStreamer& operator=(const ZMQFastCollectionStreamer&) = delete;

    // The endpoint as bound (with the port chosen for "*").
    std::string endpoint() const { return socket.get(zmq::sockopt::last_endpoint); }

    // Bytes of frame 2 as sent; 0 when nothing went out (null batch, a batch over
    // the bound, or a send that would block). Other send failures throw zmq::error_t.
    std::size_t send(const Batch& batch, std::uint64_t header)
    {
        if (!batch) return 0;
        const std::size_t bytes = batch->size() * sizeof(E);
        const std::size_t cost = bytes + messageOverhead;
        followBatchSize(cost);
        tellPositionIfOwed();
        // Alone, any batch may go: one larger than the bound is not lost for good.
        const std::size_t before = State::bytes(state->queued.fetch_add(State::one(cost)));
        if (before != 0 && before + cost > maxBytesQueued) {
            state->queued.fetch_sub(State::one(cost));
            // Every subscriber misses it: a position just before it, and one after, tell them.
            if (!positionLast) sendPosition(std::chrono::steady_clock::now());
            position += batch->size();
            dropped(*batch);
            return 0;
        }
        position += batch->size();
        auto* held = new Held{batch, state, cost};
        zmq::message_t body;
        try {
            body.rebuild(const_cast<E*>(batch->data()), bytes, &Held::release, held);
        } catch (...) {
            Held::release(nullptr, held);
            throw;
        }
        zmq::message_t head(sizeof header);
        std::memcpy(head.data(), &header, sizeof header);
        // The body's release returns its bytes to the bound, sent or not.
        zmqorder::handingOver();
        if (!socket.send(head, zmq::send_flags::sndmore | zmq::send_flags::dontwait)) {
            dropped(*batch);
            return 0;
        }
        const auto sent = socket.send(body, zmq::send_flags::dontwait);
        if (!sent) {
            dropped(*batch);
            return 0;
        }
        positionLast = false;
        sentEventCount.fetch_add(batch->size());
        return *sent;
    }

    // Bytes that ZeroMQ holds now (records and message costs).
    std::size_t bytesQueued() const { return State::bytes(state->queued.load()); }
    // Events of the batches that were not sent.
    std::uint64_t droppedEvents() const { return droppedEventCount.load(); }
    // Events handed to the socket: sent to the subscribers it had, or queued for them.
    std::uint64_t sentEvents() const { return sentEventCount.load(); }

    // Events of the batches handed to send, earlier endpoints' included.
    std::uint64_t streamPosition() const { return position; }

private:
    struct State {
        // Bytes in the low 40 bits, messages above: one atomic step for both, as every
        // batch takes two (here and as ZeroMQ lets it go).
        static constexpr unsigned messageShift = 40;
        static constexpr std::uint64_t one(std::size_t cost) { return (std::uint64_t{1} << messageShift) + cost; }
        static constexpr std::size_t bytes(std::uint64_t queued)
        {
            return static_cast<std::size_t>(queued & ((std::uint64_t{1} << messageShift) - 1));
        }
        static constexpr std::size_t messages(std::uint64_t queued)
        {
            return static_cast<std::size_t>(queued >> messageShift);
        }
        std::atomic<std::uint64_t> queued{0};
    };

    // Keeps the batch (or a position's bytes) alive while ZeroMQ sends from it; released on
    // ZeroMQ's thread, sent or not.
    struct Held {
        Batch batch;
        std::shared_ptr<State> state;
        std::size_t cost;
        std::uint64_t value = 0;

        static void release(void*, void* hint) noexcept
        {
            zmqorder::takenOver();
            auto* held = static_cast<Held*>(hint);
            held->state->queued.fetch_sub(State::one(held->cost));
            delete held;
        }
    };

    // A subscriber's queue may be full only while the socket holds a quarter of a queue's
    // messages or more (counted until every subscriber has taken them): a message sent below
    // that reaches every subscriber, as ZeroMQ has then seen at most a quarter plus what a
    // subscriber read since it last told (less than half a queue, and less than 1,024
    // messages past 2,048). Batches sent at or above it may be missed by one, so a position
    // follows once the socket is below it again; the first one sent above it goes while there
    // is still room everywhere, so a subscriber that then misses batches has a position from
    // before them.
    std::size_t behindFrom() const
    {
        return static_cast<std::size_t>(std::min(subscriberQueue, 2048)) / 4;
    }

    static std::uint64_t nextWatchNumber()
    {
        static std::atomic<std::uint64_t> next{0};
        return next.fetch_add(1);
    }

    // Takes in the connections that came and went; true when their number changed.
    bool followSubscribers()
    {
        bool changed = false;
        for (;;) {
            zmq::message_t event;
            if (!connections.recv(event, zmq::recv_flags::dontwait)) return changed;
            std::uint16_t kind = 0;
            if (event.size() >= sizeof kind) std::memcpy(&kind, event.data(), sizeof kind);
            // The event's second frame names the endpoint: not needed.
            while (event.more() && connections.recv(event, zmq::recv_flags::dontwait)) {
            }
            if (kind == ZMQ_EVENT_ACCEPTED) ++subscribers;
            else if (kind == ZMQ_EVENT_DISCONNECTED && subscribers > 0) --subscribers;
            changed = true;
        }
    }

    void followBatchSize(std::size_t cost)
    {
        meanCost = batchesSeen++ == 0 ? static_cast<double>(cost)
                                      : meanCost + (static_cast<double>(cost) - meanCost) * (1.0 / 16);
        // Connections come and go rarely: their events are read every so many batches, which
        // a stream of small batches would pay for in time.
        const bool others = (batchesSeen % 32 == 1) && followSubscribers();
        if (subscribers < 2 && subscriberQueue == 0) return;
        const int wanted = subscriberQueueFor(maxBytesQueued, meanCost, subscribers);
        // Only a change worth a message to every subscriber's queue.
        if (wanted != subscriberQueue && (others || wanted * 4 < subscriberQueue * 3 || wanted * 3 > subscriberQueue * 4)) {
            subscriberQueue = wanted;
            socket.set(zmq::sockopt::sndhwm, subscriberQueue);
        }
    }

    void tellPositionIfOwed()
    {
        const bool behind = subscriberQueue > 0 && State::messages(state->queued.load()) >= behindFrom();
        if (behind) {
            const auto now = std::chrono::steady_clock::now();
            if (!wasBehind || now - lastPosition >= positionInterval) sendPosition(now);
            positionOwed = true;
        } else if (positionOwed) {
            sendPosition(std::chrono::steady_clock::now());
            positionOwed = false;
        }
        wasBehind = behind;
    }

    void sendPosition(std::chrono::steady_clock::time_point now)
    {
        // The subscribers' reports of what they read are taken in first, so that ZeroMQ's
        // view of their queues is the present one.
        (void)socket.get(zmq::sockopt::events);
        auto* held = new Held{nullptr, state, messageOverhead, position};
        zmq::message_t frame;
        try {
            frame.rebuild(&held->value, sizeof held->value, &Held::release, held);
        } catch (...) {
            delete held;
            throw;
        }
        state->queued.fetch_add(State::one(messageOverhead));
        zmqorder::handingOver();
        (void)socket.send(frame, zmq::send_flags::dontwait);
        lastPosition = now;
        positionLast = true;
    }

    void dropped(const std::vector<E>& batch)
    {
        droppedEventCount.fetch_add(batch.size());
        // Every subscriber missed it: a position tells them.
        positionOwed = true;
    }

    zmq::context_t* context;
    zmq::socket_t socket;
    // The socket's connection events; closed before the socket.
    zmq::socket_t connections;
    const std::size_t maxBytesQueued;
    // The batches' mean cost, over about the last sixteen, and the queue length it gave.
    double meanCost = 0;
    std::uint64_t batchesSeen = 0;
    int subscribers = 0;
    int subscriberQueue = 0;
    const std::shared_ptr<State> state = std::make_shared<State>();
    // Events handed to send so far, earlier endpoints' included; the position rule's state.
    std::uint64_t position;
    bool positionOwed = false;
    // Nothing but a position went since the last position.
    bool positionLast = false;
    bool wasBehind = false;
    std::chrono::steady_clock::time_point lastPosition{};
    std::atomic<std::uint64_t> droppedEventCount{0};
    std::atomic<std::uint64_t> sentEventCount{0};
};

} // namespace kestrum
