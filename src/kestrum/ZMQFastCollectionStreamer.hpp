#pragma once
// Publishes batches of plain records as two frames: an 8-byte header value, then
// the records' raw memory image. No serialization step and no copy: ZeroMQ sends
// straight from the batch, which it keeps alive until every subscriber's copy is
// written out, and the receiving side copies the bytes straight back into records
// of the same layout.
//
// What ZeroMQ holds is bounded in bytes: a batch that would take it past the bound
// (subscribers slower than the stream) is dropped and counted, never queued.
//
// A subscriber cannot see a drop in the batches themselves, so the stream carries position
// messages around them: one frame of 8 bytes, the number of events of the batches handed to
// the stream before it (sent or dropped). One goes just before a dropped batch (unless the
// last message was one already) and one with the first message after a run of drops, or on its
// own once the bound has room for it (settle), so that a stream that goes quiet after drops
// still tells; a subscriber counts what it lost between two positions from what it received
// meanwhile. A stream that drops nothing carries none. A receiver that does not know them takes a
// one-frame message as a header without a batch.
//
// ZeroMQ turns Nagle's algorithm off on its TCP connections, and it stays off: a message
// larger than ZeroMQ's 8 KB write batch goes out in two writes, and with Nagle the second
// waited for the acknowledgement of the first, so a sparse stream's batch arrived with the
// next one (1,024 events every 5 ms: 5 ms late instead of 0.1 ms). The price is a segment
// per write, which a busy stream of small batches pays in CPU on both sides.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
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

    // Binds a PUB socket; throws zmq::error_t (the socket is closed again) when it cannot.
    // `position`: the events of the stream before this socket (an earlier endpoint's), so
    // that positions go on rising. `roomForPosition` runs on ZeroMQ's thread once the bound has
    // room again for a position that settle could not send (it must not block, nor call back).
    ZMQFastCollectionStreamer(zmq::context_t& context, const std::string& endpoint,
                              std::size_t maxBytesQueued = defaultMaxBytesQueued, std::uint64_t position = 0,
                              std::function<void()> roomForPosition = {})
        : context(&context), socket(context, ZMQ_PUB), maxBytesQueued(maxBytesQueued),
          state(std::make_shared<State>(maxBytesQueued, std::move(roomForPosition))), position(position)
    {
        // The byte bound below decides what is dropped, and counts it; ZeroMQ's own
        // limit in messages would drop without a word.
        socket.set(zmq::sockopt::sndhwm, 0);
        socket.bind(endpoint);
        // Unsent batches are worthless once the streamer goes.
        socket.set(zmq::sockopt::linger, 0);
    }

    // The endpoint as bound (with the port chosen for "*").
    std::string endpoint() const { return socket.get(zmq::sockopt::last_endpoint); }

    // Bytes of frame 2 as sent; 0 when nothing went out (null batch, a batch over
    // the bound, or a send that would block). Other send failures throw zmq::error_t.
    std::size_t send(const Batch& batch, std::uint64_t header)
    {
        if (!batch) return 0;
        const std::size_t bytes = batch->size() * sizeof(E);
        const std::size_t cost = bytes + messageOverhead;
        // Alone, any batch may go: one larger than the bound is not lost for good.
        const std::size_t before = state->queuedBytes.fetch_add(cost);
        if (before != 0 && before + cost > maxBytesQueued) {
            state->queuedBytes.fetch_sub(cost);
            // A subscriber that went away may be what holds the bound: the socket lets go of its
            // queue only once it takes in that the connection closed, which it does when used,
            // and a drop that sends nothing would never use it.
            (void)socket.get(zmq::sockopt::events);
            // Every subscriber misses it: a position just before it, and one after, tell them.
            if (!positionLast) sendPosition();
            position += batch->size();
            dropped(*batch);
            return 0;
        }
        // Once per run of drops, whose batches the next position covers.
        if (positionOwed) sendPosition();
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
    std::size_t bytesQueued() const { return state->queuedBytes.load(); }
    // Events of the batches that were not sent.
    std::uint64_t droppedEvents() const { return droppedEventCount.load(); }
    // Events handed to the socket: sent to the subscribers it had, or queued for them.
    std::uint64_t sentEvents() const { return sentEventCount.load(); }

    // Events of the batches handed to send, earlier endpoints' included.
    std::uint64_t streamPosition() const { return position; }

    // Whether batches were dropped since the last position; any thread.
    bool owesPosition() const { return positionOwed.load(std::memory_order_relaxed); }
    // Sends the position owed, when the bound has room for it: until then the subscribers are
    // behind anyway, and a position sent into a full bound at every turn would grow it. Without
    // room, roomForPosition tells when there is, rather than the caller looking again and again.
    void settle()
    {
        if (!positionOwed.load(std::memory_order_relaxed)) return;
        if (state->roomForPosition()) {
            sendPosition();
            return;
        }
        state->awaitingRoom.store(true);
        // Room made meanwhile was made before the release could see the wait.
        if (state->roomForPosition() && state->awaitingRoom.exchange(false)) sendPosition();
    }

private:
    struct State {
        State(std::size_t maxBytesQueued, std::function<void()> roomMade)
            : maxBytesQueued(maxBytesQueued), roomMade(std::move(roomMade))
        {
        }
        // Alone a position may go, as any batch may: a bound below a message's cost has room
        // for nothing else.
        bool roomForPosition() const noexcept
        {
            const std::size_t queued = queuedBytes.load();
            return queued == 0 || queued + messageOverhead <= maxBytesQueued;
        }

        std::atomic<std::size_t> queuedBytes{0};
        const std::size_t maxBytesQueued;
        // A position waits for room (settle found none), and whom to tell.
        std::atomic<bool> awaitingRoom{false};
        const std::function<void()> roomMade;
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
            const std::shared_ptr<State> state = std::move(held->state);
            state->queuedBytes.fetch_sub(held->cost);
            delete held;
            if (state->roomMade && state->awaitingRoom.load() && state->roomForPosition() &&
                state->awaitingRoom.exchange(false)) {
                try {
                    state->roomMade();
                } catch (...) {
                }
            }
        }
    };

    // Positions are counted against the bound like an empty batch, and go whether or not
    // there is room: they are what tells a subscriber that it lost the batches around them.
    void sendPosition()
    {
        auto* held = new Held{nullptr, state, messageOverhead, position};
        zmq::message_t frame;
        try {
            frame.rebuild(&held->value, sizeof held->value, &Held::release, held);
        } catch (...) {
            delete held;
            throw;
        }
        state->queuedBytes.fetch_add(messageOverhead);
        zmqorder::handingOver();
        if (socket.send(frame, zmq::send_flags::dontwait)) {
            positionLast = true;
            positionOwed.store(false, std::memory_order_relaxed);
            state->awaitingRoom.store(false);
        }
    }

    void dropped(const std::vector<E>& batch)
    {
        positionOwed.store(true, std::memory_order_relaxed);
        droppedEventCount.fetch_add(batch.size());
    }

    zmq::context_t* context;
    zmq::socket_t socket;
    const std::size_t maxBytesQueued;
    const std::shared_ptr<State> state;
    // Events handed to send so far, earlier endpoints' included; whether a position is owed
    // (a batch was dropped since the last), and whether the last message was a position.
    std::uint64_t position;
    std::atomic<bool> positionOwed{false};
    bool positionLast = false;
    std::atomic<std::uint64_t> droppedEventCount{0};
    std::atomic<std::uint64_t> sentEventCount{0};
};

} // namespace kestrum
