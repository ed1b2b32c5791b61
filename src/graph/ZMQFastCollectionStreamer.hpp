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
// kernel tells how far each connection has read, and when a batch finds the bound full while
// subscribers hold more than half of it and another less, their connections are ended, which lets
// ZeroMQ drop their queues. Its socket connects again by itself and reads the newest batches; the
// position sent when it subscribes again tells it what it lost. A subscriber alone has the whole
// bound, and so has one that never read a position (it could not tell what it lost).
//
// A subscriber cannot see a drop in the batches themselves, so the stream carries position
// messages around them: one frame of 8 bytes, the number of events of the batches handed to
// the stream before it (sent or dropped). One goes just before a dropped batch (unless the
// last message was one already) and one with the first message after a run of drops, or on its
// own once the bound has room for it (settle), so that a stream that goes quiet after drops
// still tells; one goes too when a subscriber joins while another is there, or after a cut, so
// that each has a position from before anything it may lose. A subscriber counts what it lost
// between two positions from what it received meanwhile. A stream of one subscriber that drops
// nothing carries none, unless that subscriber also subscribed to `streamPositionsTopic`: a receiver
// that counts from positions, which needs one from before it may stop alone and be cut once
// another joins. A receiver that does not know them takes a one-frame message as a header
// without a batch.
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
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <zmq.hpp>

#include "graph/AcceptedLinks.hpp"
#include "kestrum/transport/Sockets.hpp"
#include "kestrum/transport/ZMQOrdering.hpp"

namespace graph::stream {

// Subscribed to by a receiver that counts from positions, after it subscribed to everything: the
// position sent when it is heard reaches only a subscriber that takes everything by then. Longer
// than any first frame of the stream, so that it matches none.
inline constexpr std::string_view streamPositionsTopic = "ostrel: counts from stream positions";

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
        : context(&context), socket(kestrum::zmqcall::openSocket(context, ZMQ_XPUB)), maxBytesQueued(maxBytesQueued),
          state(std::make_shared<State>(maxBytesQueued, std::move(roomForPosition))), position(position)
    {
        // The byte bound below decides what is dropped, and counts it; ZeroMQ's own
        // limit in messages would drop without a word.
        socket.set(zmq::sockopt::sndhwm, 0);
        // Every subscription is told (a subscriber joining), not only a topic's first: a
        // publisher to subscribers, as PUB is, that hears them come.
        socket.set(zmq::sockopt::xpub_verbose, 1);
        kestrum::zmqcall::again([&] { socket.bind(endpoint); });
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
        // Alone, any batch may go: one larger than the bound is not lost for good.
        const auto fits = [&] {
            const std::size_t before = state->queuedBytes.fetch_add(cost);
            if (before == 0 || before + cost <= maxBytesQueued) return true;
            state->queuedBytes.fetch_sub(cost);
            return false;
        };
        if (!fits() && !(cutHolder(cost, now) && fits())) {
            // A subscriber that went away may be what holds the bound: the socket lets go of its
            // queue only once it takes in that the connection closed, which it does when used,
            // and a drop that sends nothing would never use it.
            (void)kestrum::zmqcall::events(socket);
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
        kestrum::zmqorder::handingOver();
        if (!kestrum::zmqcall::send(socket, head, zmq::send_flags::sndmore | zmq::send_flags::dontwait)) {
            dropped(*batch);
            return 0;
        }
        const auto sent = kestrum::zmqcall::send(socket, body, zmq::send_flags::dontwait);
        if (!sent) {
            dropped(*batch);
            return 0;
        }
        handed += framed(sizeof header) + framed(bytes);
        costHanded += cost;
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

    // How often the subscriptions that came are read; while batches are dropped, how often at
    // most the connections are looked at; how long a batch waits for the room a cut makes.
    static constexpr std::chrono::milliseconds joinsInterval{1};
    static constexpr std::chrono::milliseconds holderInterval{100};
    static constexpr std::chrono::milliseconds roomWait{200};
    // What a connection may have acknowledged of the handshake after its joining was heard.
    static constexpr std::uint64_t handshakeMargin = 256;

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
            kestrum::zmqorder::takenOver();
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
        kestrum::zmqorder::handingOver();
        for (auto& [peer, reader] : readers)
            if (!reader.firstPosition) reader.firstPosition = handed;
        if (kestrum::zmqcall::send(socket, frame, zmq::send_flags::dontwait)) {
            handed += framed(sizeof held->value);
            costHanded += messageOverhead;
            positionLast = true;
            positionOwed.store(false, std::memory_order_relaxed);
            state->awaitingRoom.store(false);
        }
    }

    // A subscriber joins: each one already there goes on with positions it knows, and the one
    // that joins needs one before anything it may lose, once it may lose anything alone (others
    // share the socket), a cut may have left it behind, or it counts from positions (stopped while
    // alone, it is cut once another joins). Where each connection stands in the
    // stream is taken now, for telling later which one holds the bound.
    void hearJoins(std::chrono::steady_clock::time_point now)
    {
        joinsHeard = now;
        bool joined = false;
        bool counts = false;
        zmq::message_t note;
        while (kestrum::zmqcall::receive(socket, note, zmq::recv_flags::dontwait)) {
            if (note.size() == 0 || *static_cast<const unsigned char*>(note.data()) != 1) continue;
            joined = true;
            if (note.to_string_view().substr(1) == streamPositionsTopic) counts = true;
        }
        if (joined) {
            const auto seen = links::acceptedOn(listener);
            std::unordered_map<std::string, Reader> kept;
            for (const auto& link : seen) {
                const auto known = readers.find(link.peer);
                if (known == readers.end() || link.taken < known->second.takenAtJoin) {
                    kept.emplace(link.peer, Reader{handedAtHearing, link.taken, {}, link.given});
                    continue;
                }
                // One that took nothing since it was first seen may not have subscribed then (a
                // connection that subscribes late, or never); one that sent something since it was
                // last looked at and took no more since first seen than went since the hearing
                // before may have subscribed only since then (a batch may reach it before its
                // subscription is heard). Either is placed again, from that hearing on. One that
                // sent nothing (a stopped reader, however little it took) stays where it stood.
                const auto took = link.taken - known->second.takenAtJoin;
                if (took == 0 || (link.given != known->second.givenSeen && took <= handed - handedAtHearing))
                    kept.emplace(link.peer, Reader{handedAtHearing, known->second.takenAtJoin, {}, link.given});
                else
                    kept.emplace(link.peer, Reader{known->second}).first->second.givenSeen = link.given;
            }
            readers.swap(kept);
            if (cutOne || counts || seen.size() > 1) sendPosition();
        }
        // Whatever subscribes from here on gets only what is handed from here on.
        handedAtHearing = handed;
        if (news) news->looked();
    }

    // A batch finds the bound full while two or more subscribers share the socket: those that hold
    // more than half of it (stopped, or reading far slower) while another holds less have their
    // connections ended, which lets ZeroMQ drop their queues, and the batch waits a moment for the
    // room. Only one that has read a position is ended: from it, once it reads again, it counts
    // what it lost. Otherwise the bound drops for all, as it does for one alone.
    bool cutHolder(std::size_t cost, std::chrono::steady_clock::time_point now)
    {
        if (readers.size() < 2 || now - holderLooked < holderInterval || handed == 0) return false;
        holderLooked = now;
        // The bound counts a message's cost, the connection its bytes: half the bound, in bytes on
        // a connection at the stream's mean message.
        const double bytesPerCost = static_cast<double>(handed) / static_cast<double>(std::max<std::uint64_t>(costHanded, 1));
        const auto half = static_cast<std::uint64_t>(static_cast<double>(maxBytesQueued / 2) * bytesPerCost);
        const auto seen = links::acceptedOn(listener);
        std::vector<const links::Accepted*> holders;
        bool another = false;
        for (const auto& link : seen) {
            const auto reader = readers.find(link.peer);
            if (reader == readers.end() || link.taken < reader->second.takenAtJoin) continue;
            const std::uint64_t read = reader->second.handedAtJoin + (link.taken - reader->second.takenAtJoin);
            const std::uint64_t behind = handed > read ? handed - read : 0;
            const auto& first = reader->second.firstPosition;
            if (behind <= half) another = true;
            else if (first && read >= *first + framed(sizeof(std::uint64_t)) + handshakeMargin) holders.push_back(&link);
        }
        if (!another || holders.empty()) return false;
        for (const auto* holder : holders) {
            links::cut(*holder);
            readers.erase(holder->peer);
        }
        cutOne = true;
        watchNews();
        // ZeroMQ lets go of the queues once the socket takes in that the connections ended, which
        // held more than half of the bound: until then the batches wait rather than fall to it.
        const auto until = std::chrono::steady_clock::now() + roomWait;
        while (std::chrono::steady_clock::now() < until) {
            (void)kestrum::zmqcall::events(socket);
            const std::size_t queued = state->queuedBytes.load();
            if (queued <= maxBytesQueued / 2 && (queued == 0 || queued + cost <= maxBytesQueued)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Bytes of a frame on the connection: ZeroMQ's flags and length, then its bytes.
    static constexpr std::uint64_t framed(std::size_t bytes) noexcept { return bytes + (bytes > 255 ? 9 : 2); }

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
    std::chrono::steady_clock::time_point holderLooked{};
    // Where each subscriber's connection stood when its joining was heard: the stream's bytes
    // handed to the socket at the hearing before (it subscribed after that one, so it read at
    // least this much less than it acknowledged since), the bytes it had acknowledged then; and
    // the stream's bytes before the first position it was sent; the bytes it had sent when it was
    // last looked at.
    struct Reader {
        std::uint64_t handedAtJoin;
        std::uint64_t takenAtJoin;
        std::optional<std::uint64_t> firstPosition;
        std::uint64_t givenSeen;
    };
    std::unordered_map<std::string, Reader> readers;
    // Bytes of the messages handed to the socket, as they go on a connection; and at the last
    // reading of the subscriptions.
    std::uint64_t handed = 0;
    std::uint64_t handedAtHearing = 0;
    // What the same messages cost the bound.
    std::uint64_t costHanded = 0;
    bool cutOne = false;
    std::atomic<std::uint64_t> droppedEventCount{0};
    std::atomic<std::uint64_t> sentEventCount{0};
    // Last: it watches the socket, and goes before it.
    std::unique_ptr<links::NewsWatch> news;
};

} // namespace graph::stream
