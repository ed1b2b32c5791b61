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
// While two or more subscribers share the socket, one that stops taking (a stopped process, a
// host gone quiet) or takes far slower than the others must not hold the bound for them all: the
// kernel tells how far each connection has read, and once the bound is half full the connection
// of one that took nothing meanwhile and has no room (three quarters: the slowest) is ended,
// which lets ZeroMQ drop its queue. Its socket connects again by itself and reads the newest batches; the position
// sent when it subscribes again tells it what it lost. A subscriber alone has the whole bound.
//
// A subscriber cannot see a drop in the batches themselves, so the stream carries position
// messages around them: one frame of 8 bytes, the number of events of the batches handed to
// the stream before it (sent or dropped). One goes just before a dropped batch (unless the
// last message was one already) and one with the first message after a run of drops, or on its
// own once the bound has room for it (settle), so that a stream that goes quiet after drops
// still tells; one goes too when a subscriber joins while another is there, or after a cut, so
// that each has a position from before anything it may lose. A subscriber counts what it lost
// between two positions from what it received meanwhile. A stream of one subscriber that drops
// nothing carries none. A receiver that does not know them takes a one-frame message as a
// header without a batch.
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
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <zmq.hpp>

#include "kestrum/AcceptedLinks.hpp"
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
        : context(&context), socket(context, ZMQ_XPUB), maxBytesQueued(maxBytesQueued),
          state(std::make_shared<State>(maxBytesQueued, std::move(roomForPosition))), position(position)
    {
        // The byte bound below decides what is dropped, and counts it; ZeroMQ's own
        // limit in messages would drop without a word.
        socket.set(zmq::sockopt::sndhwm, 0);
        // Every subscription is told (a subscriber joining), not only a topic's first: a
        // publisher to subscribers, as PUB is, that hears them come.
        socket.set(zmq::sockopt::xpub_verbose, 1);
        socket.bind(endpoint);
        // Unsent batches are worthless once the streamer goes.
        socket.set(zmq::sockopt::linger, 0);
        listener = links::listenerOf(socket.get(zmq::sockopt::last_endpoint));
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
        const auto now = std::chrono::steady_clock::now();
        if (now - joinsHeard >= joinsInterval) hearJoins(now);
        if (const std::size_t queued = state->queuedBytes.load();
            queued > maxBytesQueued / 4 && now - readersSeen >= readersInterval)
            watchReaders(queued, now);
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
        // A subscriber that was cut may come back while the stream is quiet: the position it needs
        // goes when it does, not with a next batch that may never come. Reading the socket takes
        // in its other news too (a connection that closed).
        if (news) hearJoins(std::chrono::steady_clock::now());
        if (!positionOwed.load(std::memory_order_relaxed)) return;
        if (state->roomForPosition()) {
            sendPosition();
            return;
        }
        state->awaitingRoom.store(true);
        // What holds the bound may be a subscriber that went: the socket lets go of its queue once
        // it takes in that the connection closed, which the watch brings it to while the stream is
        // quiet.
        watchNews();
        // Room made meanwhile was made before the release could see the wait.
        if (state->roomForPosition() && state->awaitingRoom.exchange(false)) sendPosition();
    }

    // How often the subscriptions that came are read, and, while the bound is over a quarter
    // full, how far each connection has read is looked at.
    static constexpr std::chrono::milliseconds joinsInterval{1};
    static constexpr std::chrono::milliseconds readersInterval{20};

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

    // A subscriber joins: each one already there goes on with positions it knows, and the one
    // that joins needs one before anything it may lose, once it may lose anything alone (others
    // share the socket) or a cut may have left it behind.
    void hearJoins(std::chrono::steady_clock::time_point now)
    {
        joinsHeard = now;
        bool joined = false;
        zmq::message_t note;
        while (socket.recv(note, zmq::recv_flags::dontwait))
            if (note.size() > 0 && *static_cast<const unsigned char*>(note.data()) == 1) joined = true;
        if (joined && (cutOne || links::acceptedOn(listener).size() > 1)) sendPosition();
        if (news) news->looked();
    }

    // Ends the connection of a subscriber that holds the bound while others read: one that took
    // nothing since the last look and has no room for more (half full), or the slowest (three
    // quarters full).
    void watchReaders(std::size_t queued, std::chrono::steady_clock::time_point now)
    {
        readersSeen = now;
        auto seen = links::acceptedOn(listener);
        std::unordered_map<std::string, std::uint64_t> taken;
        for (const auto& link : seen) taken.emplace(link.peer, link.taken);
        std::swap(taken, readersTaken);
        if (seen.size() < 2) return;
        std::uint64_t fastest = 0;
        std::vector<std::pair<std::uint64_t, const links::Accepted*>> behind;
        for (const auto& link : seen) {
            const auto before = taken.find(link.peer);
            if (before == taken.end() || link.taken < before->second) continue;
            const std::uint64_t moved = link.taken - before->second;
            fastest = std::max(fastest, moved);
            if (link.waiting) behind.emplace_back(moved, &link);
        }
        if (fastest == 0 || behind.empty()) return;
        const bool full = queued > maxBytesQueued / 4 * 3;
        const auto slowest = std::min_element(behind.begin(), behind.end())->first;
        for (const auto& [moved, link] : behind) {
            if ((moved == 0 && link->full && queued > maxBytesQueued / 2) ||
                (full && moved == slowest && moved < fastest)) {
                links::cut(*link);
                readersTaken.erase(link->peer);
                cutOne = true;
                watchNews();
            }
        }
    }

    // From the first cut on, or once a position waits for room, news of the socket while the
    // stream is quiet (a subscription, a connection that closed) brings the owner's turn (through
    // the same call as room for a position), whose settle takes it in.
    void watchNews()
    {
        if (news || !state->roomMade) return;
        try {
            news = std::make_unique<links::NewsWatch>(socket.get(zmq::sockopt::fd), state->roomMade);
        } catch (const std::system_error&) {
            // Without it the position goes with the next batch.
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
    // Where the socket listens (port 0 for other transports than TCP), when subscriptions and the
    // readers' progress were last looked at, what each connection had taken then, and whether one
    // was cut.
    links::Listener listener;
    std::chrono::steady_clock::time_point joinsHeard{};
    std::chrono::steady_clock::time_point readersSeen{};
    std::unordered_map<std::string, std::uint64_t> readersTaken;
    bool cutOne = false;
    std::atomic<std::uint64_t> droppedEventCount{0};
    std::atomic<std::uint64_t> sentEventCount{0};
    // Last: it watches the socket, and goes before it.
    std::unique_ptr<links::NewsWatch> news;
};

} // namespace kestrum
