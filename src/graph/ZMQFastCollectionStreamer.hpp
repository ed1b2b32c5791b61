#pragma once
// Publishes batches of plain records as two frames: an 8-byte header value, then
// the records' raw memory image. No serialization step and no copy: ZeroMQ sends
// straight from the batch, which it keeps alive until every subscriber's copy is
// written out, and the receiving side copies the bytes straight back into records
// of the same layout.
//
// Two bounds. Each subscriber has a queue of its own, ZeroMQ's (its high-water mark, in
// messages): one that stops taking (a stopped process, a host gone quiet) or takes slower than
// the stream fills only its own, and then misses what comes until it has read half of it; the
// others go on. What ZeroMQ holds for all of them together is bounded in bytes, the bound and for
// each further subscriber as much as one that stops holds, so that it costs the others none of
// their queues: a batch that would take it past that is dropped for every subscriber and counted,
// never queued.
//
// A subscriber learns what it missed from the stream's positions: messages of one 8-byte frame,
// the number of events of the batches handed to the stream before it (sent or dropped). It
// counts what it lost between two positions from what it received meanwhile; a receiver that
// does not know them takes a one-frame message as a header without a batch. A stream whose
// subscribers all keep up carries none. Once ZeroMQ holds much (three eighths of the bound, or a
// quarter of a subscriber's queue), some subscriber is far behind and may come to miss batches that
// nobody here hears of: the stream is then backed up, and positions go with it, one when it backs
// up, one every so often, and one when it has caught up again, which reaches every subscriber.
// While it is backed up a large batch goes after as many positions as it takes units of
// `queueUnitBytes` beyond its own, so that a subscriber's queue, which counts messages, takes it
// only with room for its weight and fills at about the same bytes whatever the batches' size.
// A position goes too around a batch that the byte bound dropped, and when a subscriber that counts
// from positions joins (it subscribes to `streamPositionsTopic`), so that it has one from before
// anything it may lose.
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
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include <zmq.hpp>

#include "graph/SocketNews.hpp"
#include "kestrum/transport/Sockets.hpp"
#include "kestrum/transport/ZMQOrdering.hpp"

namespace graph::stream {

// Subscribed to by a receiver that counts from positions, after it subscribed to everything: the
// position sent when it is heard reaches only a subscriber that takes everything by then. Longer
// than any first frame of the stream, so that it matches none.
inline constexpr std::string_view streamPositionsTopic = "ostrel: counts from stream positions";

namespace detail {
// The message this thread is handing to ZeroMQ, and whether ZeroMQ let go of it within that
// hand-over: no subscriber's queue took it (a queue that is full is passed by).
struct HandOver {
    static inline thread_local const void* message = nullptr;
    static inline thread_local bool untaken = false;
};
} // namespace detail

template <class E>
class ZMQFastCollectionStreamer {
    static_assert(std::is_trivially_copyable_v<E>, "records travel as their memory image");

public:
    using Batch = std::shared_ptr<std::vector<E>>;

    static constexpr std::size_t defaultMaxBytesQueued = std::size_t{64} << 20;
    // What one message costs ZeroMQ beyond its records, as counted against the bound,
    // so that a stream of empty batches is bounded too.
    static constexpr std::size_t messageOverhead = 256;
    // While the stream is backed up a batch weighs in a subscriber's queue one message per this
    // many bytes of its cost.
    static constexpr std::size_t queueUnitBytes = std::size_t{4} << 10;

    // Messages each subscriber's queue holds for a bound: all of it in units, so that a reader
    // beside a stopped one has the bound to fall behind by before it misses anything (a descheduled
    // reader of 160 MB/s 400 ms; ZeroMQ hears of a queue's reads only once half of it was read, so
    // between half the bound and the bound). With what the stream held before it backed up (three
    // eighths at most) one that stops holds eleven eighths of the bound at most. Not below 16
    // messages: a bound that small is the byte bound's alone.
    static constexpr int subscriberQueueFor(std::size_t maxBytesQueued) noexcept
    {
        return static_cast<int>(std::clamp<std::size_t>(maxBytesQueued / queueUnitBytes, 16, 1 << 24));
    }
    // Subscriptions that bring room each at most: a peer that subscribes again and again only
    // adds room for its one queue, which its connection holds at most, but so many counted would
    // leave the byte bound nothing to bound.
    static constexpr int mostSubscriptionsCounted = 64;

    // Binds an XPUB socket (SUB peers take it for a PUB socket; it hears subscriptions); throws
    // zmq::error_t (the socket is closed again) when it cannot.
    // `position`: the events of the stream before this socket (an earlier endpoint's), so
    // that positions go on rising. `roomForPosition` runs on ZeroMQ's thread once a position that
    // settle could not send can go (it must not block, nor call back).
    ZMQFastCollectionStreamer(zmq::context_t& context, const std::string& endpoint,
                              std::size_t maxBytesQueued = defaultMaxBytesQueued, std::uint64_t position = 0,
                              std::function<void()> roomForPosition = {})
        : socket(kestrum::zmqcall::openSocket(context, ZMQ_XPUB)), maxBytesQueued(maxBytesQueued),
          subscriberQueue(subscriberQueueFor(maxBytesQueued)),
          weighted(subscriberQueue >= 64 && static_cast<std::size_t>(subscriberQueue) * queueUnitBytes <= maxBytesQueued),
          positionEvery(std::max(16, subscriberQueue / 16)),
          state(std::make_shared<State>(maxBytesQueued, subscriberQueue, weighted, std::move(roomForPosition))),
          position(position)
    {
        // Set before the bind, for every connection alike: ZeroMQ takes a change of it under
        // live connections badly.
        socket.set(zmq::sockopt::sndhwm, subscriberQueue);
        // Every subscription is told (a subscriber joining), not only a topic's first, and so is
        // each one's end (a connection that closed, with every topic it had): a publisher to
        // subscribers, as PUB is, that hears them come and go.
        socket.set(zmq::sockopt::xpub_verboser, 1);
        // Unsent batches are worthless once the streamer goes. Set before the bind: the listener
        // gives the connections it accepts the options it had, and one that lingered over a queue
        // whose subscriber had gone held the context's end for good.
        socket.set(zmq::sockopt::linger, 0);
        kestrum::zmqcall::again([&] { socket.bind(endpoint); });
    }

    // The endpoint as bound (with the port chosen for "*").
    std::string endpoint() const { return socket.get(zmq::sockopt::last_endpoint); }

    // Bytes of frame 2 as sent; 0 when nothing went out (null batch, a batch over the bound, or
    // one that no subscriber's queue had room for). Other send failures throw zmq::error_t.
    std::size_t send(const Batch& batch, std::uint64_t header)
    {
        if (!batch) return 0;
        const std::size_t bytes = batch->size() * sizeof(E);
        const std::size_t cost = bytes + messageOverhead;
        const auto now = std::chrono::steady_clock::now();
        if (now - joinsHeard >= joinsInterval) hearJoins(now);
        catchUp();
        // Backed up from the batch that would take ZeroMQ past the mark on: it weighs already. Alone
        // a batch is nobody's backlog, however large.
        const bool enters = !backedUp && state->queuedBytes.load() != 0 && state->holdsMuch(cost);
        // Alone, any batch may go: one larger than the bound is not lost for good.
        const std::size_t before = state->queuedBytes.fetch_add(cost);
        if (before != 0 && before + cost > state->heldAtMost()) {
            state->queuedBytes.fetch_sub(cost);
            // A subscriber that went away may be what holds the bound: the socket lets go of its
            // queue only once it takes in that the connection closed, which it does when used,
            // and a drop that sends nothing would never use it.
            (void)kestrum::zmqcall::events(socket);
            if (enters) backUp();
            // Every subscriber misses it: a position just before it, and one after, tell them.
            if (!positionLast) sendPosition();
            position += batch->size();
            dropped(*batch);
            return 0;
        }
        if (enters) backUp();
        // A queue takes more once the socket has heard that half of it was read, which a send
        // takes in only every millisecond or so: a queue that was read meanwhile would be passed
        // by. Heard of at each batch while the stream is backed up, when queues may be full.
        if (backedUp) (void)kestrum::zmqcall::events(socket);
        // Once per run of drops, whose batches the next position covers; and while the stream is
        // backed up, the positions that weigh the batch go ahead of it.
        if (const std::size_t ahead = positionsAhead(cost, enters)) sendPosition(ahead);
        position += batch->size();
        auto* held = new Held{batch, state, cost};
        zmq::message_t body;
        try {
            body.rebuild(const_cast<E*>(batch->data()), bytes, &Held::release, held);
        } catch (...) {
            state->queuedBytes.fetch_sub(cost);
            delete held;
            throw;
        }
        state->queuedMessages.fetch_add(1);
        zmq::message_t head(sizeof header);
        std::memcpy(head.data(), &header, sizeof header);
        const bool taken = handOver(held, [&] {
            // The body's release returns its cost to the bound, sent or not.
            if (!kestrum::zmqcall::send(socket, head, zmq::send_flags::sndmore | zmq::send_flags::dontwait))
                return false;
            return kestrum::zmqcall::send(socket, body, zmq::send_flags::dontwait).has_value();
        });
        positionLast = false;
        ++sinceLastPosition;
        // Taken by no queue: they were all full, or there were none (a stream that nobody reads
        // passes its batches by, as sent).
        if (!taken && backedUp) {
            dropped(*batch);
            return 0;
        }
        sentEventCount.fetch_add(batch->size());
        return bytes;
    }

    // Bytes that ZeroMQ holds now (records and message costs).
    std::size_t bytesQueued() const { return state->queuedBytes.load(); }
    // Events of the batches that were not sent.
    std::uint64_t droppedEvents() const { return droppedEventCount.load(); }
    // Events handed to the socket: sent to the subscribers it had, or queued for them.
    std::uint64_t sentEvents() const { return sentEventCount.load(); }

    // Events of the batches handed to send, earlier endpoints' included.
    std::uint64_t streamPosition() const { return position; }

    // Sends the positions the stream owes while it is quiet: for drops, once the bound has room
    // (until then the subscribers are behind anyway, and a position sent into a full bound at
    // every turn would grow it), and the one that ends a backed-up stream once ZeroMQ holds
    // little. Until then roomForPosition tells when they can go, rather than the caller looking
    // again and again.
    void settle()
    {
        // A subscriber that counts from positions may join while the stream is quiet, and a
        // connection that closed lets its queue go once the socket takes it in: reading the
        // socket takes in both.
        if (state->newsCame.exchange(false)) hearJoins(std::chrono::steady_clock::now());
        for (;;) {
            if (positionOwed && state->roomForPosition()) sendPosition();
            catchUp();
            if (!positionOwed && !backedUp) return;
            state->awaiting.store(true);
            // What holds the bound may be a subscriber that went: the socket lets go of its queue
            // once it takes in that the connection closed, which the watch brings it to while the
            // stream is quiet: it is told of the socket's next news.
            watchNews();
            // What was let go meanwhile was let go before the release could see the wait.
            if (!state->canGo() || !state->awaiting.exchange(false)) return;
        }
    }

    // How often the subscriptions that came are read.
    static constexpr std::chrono::milliseconds joinsInterval{1};

private:
    struct State {
        State(std::size_t maxBytesQueued, int subscriberQueue, bool weighted, std::function<void()> roomMade)
            : maxBytesQueued(maxBytesQueued), subscriberQueue(static_cast<std::size_t>(subscriberQueue)),
              weighted(weighted), roomMade(std::move(roomMade))
        {
        }
        // Alone a position may go, as any batch may: a bound below a message's cost has room
        // for nothing else.
        bool roomForPosition() const noexcept
        {
            const std::size_t queued = queuedBytes.load();
            return queued == 0 || queued + messageOverhead <= heldAtMost();
        }
        // What ZeroMQ may hold: the bound, and for each further subscription that takes batches what
        // a subscriber that stops holds (its queue and what the stream held before it backed up), so
        // that a reader beside it has its own queue whole. Where batches weigh nothing a queue is
        // not bounded in bytes, and the bound is the one bound of all of them.
        std::size_t heldAtMost() const noexcept
        {
            if (!weighted) return maxBytesQueued;
            const auto further = static_cast<std::size_t>(std::clamp(subscriptions.load(), 1, mostSubscriptionsCounted) - 1);
            return maxBytesQueued + further * (subscriberQueue * queueUnitBytes + maxBytesQueued / 8 * 3);
        }
        // Some subscriber is far behind, once ZeroMQ holds `more` too: more than a reader that keeps
        // up leaves on its way (a window of 16 MB in flight, say, all of it here while the sending
        // thread outpaces ZeroMQ's).
        bool holdsMuch(std::size_t more = 0) const noexcept
        {
            return queuedBytes.load() + more > maxBytesQueued / 8 * 3 || queuedMessages.load() > subscriberQueue / 4;
        }
        // Every subscriber has caught up with all but a little, so each has room in its queue
        // again, and takes what goes next.
        bool holdsLittle() const noexcept
        {
            return queuedBytes.load() <= maxBytesQueued / 8 && queuedMessages.load() <= subscriberQueue / 8;
        }
        // What settle waits for.
        bool canGo() const noexcept
        {
            return (owed.load() && roomForPosition()) || (backedUp.load() && holdsLittle());
        }

        std::atomic<std::size_t> queuedBytes{0};
        std::atomic<std::size_t> queuedMessages{0};
        // Subscriptions heard, less those that ended (a peer's unsubscribing, or its connection's
        // end); the positions topic's aside, which takes no batch.
        std::atomic<int> subscriptions{0};
        const std::size_t maxBytesQueued;
        const std::size_t subscriberQueue;
        const bool weighted;
        // Mirrors of the streamer's own, for the release to read.
        std::atomic<bool> owed{false};
        std::atomic<bool> backedUp{false};
        // Settle found a position that could not go yet, and whom to tell when it can; the watch
        // told that the socket has news.
        std::atomic<bool> awaiting{false};
        std::atomic<bool> newsCame{false};
        const std::function<void()> roomMade;
    };

    // Keeps the batch (or a position's bytes) alive while ZeroMQ sends from it; released on
    // ZeroMQ's thread, sent or not, or within the hand-over when no queue took it.
    struct Held {
        Batch batch;
        std::shared_ptr<State> state;
        std::size_t cost;
        std::uint64_t value = 0;
        // Messages that share these bytes.
        std::size_t messages = 1;

        static void release(void*, void* hint) noexcept
        {
            kestrum::zmqorder::takenOver();
            if (hint == detail::HandOver::message) detail::HandOver::untaken = true;
            auto* held = static_cast<Held*>(hint);
            const std::shared_ptr<State> state = std::move(held->state);
            state->queuedBytes.fetch_sub(held->cost);
            state->queuedMessages.fetch_sub(held->messages);
            delete held;
            if (state->roomMade && state->awaiting.load() && state->canGo() && state->awaiting.exchange(false)) {
                try {
                    state->roomMade();
                } catch (...) {
                }
            }
        }
    };

    // Sends what `send` sends as the hand-over of `held`; whether some subscriber's queue took it.
    template <class Send>
    bool handOver(const Held* held, Send&& sendIt)
    {
        detail::HandOver::message = held;
        detail::HandOver::untaken = false;
        struct Done {
            ~Done() { detail::HandOver::message = nullptr; }
        } done;
        kestrum::zmqorder::handingOver();
        const bool went = sendIt();
        return went && !detail::HandOver::untaken;
    }

    void backUp()
    {
        backedUp = true;
        state->backedUp.store(true);
    }

    // A backed-up stream whose subscribers caught up: a last position, which every queue takes.
    void catchUp()
    {
        if (!backedUp || !state->holdsLittle()) return;
        // Takes in the room that each queue read made, so that none is passed by.
        (void)kestrum::zmqcall::events(socket);
        sendPosition();
        backedUp = false;
        state->backedUp.store(false);
    }

    // The positions that go ahead of a batch of `cost`. In a backed-up stream, as many as its
    // units beyond its own, so that a queue takes the batch only with room for its weight (but no
    // more than half a queue, which a queue that has read all it had always has room for), and at
    // least one when it backs up and every so often; and one for drops since the last.
    std::size_t positionsAhead(std::size_t cost, bool entering) const noexcept
    {
        if (backedUp && weighted) {
            const std::size_t units = (cost + queueUnitBytes - 1) / queueUnitBytes;
            if (units > 1) return std::min(units - 1, static_cast<std::size_t>(subscriberQueue / 2));
        }
        const bool due =
            backedUp && !positionLast && (entering || sinceLastPosition >= static_cast<std::size_t>(positionEvery));
        return positionOwed || due ? 1 : 0;
    }

    // Positions are counted against the bound like empty batches, and go whether or not there is
    // room: they are what tells a subscriber that it lost the batches around them. `count` of them
    // in a row share one frame's bytes.
    void sendPosition(std::size_t count = 1)
    {
        auto* held = new Held{nullptr, state, count * messageOverhead, position, count};
        zmq::message_t frame;
        try {
            frame.rebuild(&held->value, sizeof held->value, &Held::release, held);
        } catch (...) {
            delete held;
            throw;
        }
        state->queuedBytes.fetch_add(held->cost);
        state->queuedMessages.fetch_add(count);
        kestrum::zmqorder::handingOver();
        bool sent = true;
        for (std::size_t i = 1; i < count; ++i) {
            zmq::message_t copy;
            copy.copy(frame);
            sent = kestrum::zmqcall::send(socket, copy, zmq::send_flags::dontwait).has_value() && sent;
        }
        sent = kestrum::zmqcall::send(socket, frame, zmq::send_flags::dontwait).has_value() && sent;
        if (sent) {
            positionLast = true;
            sinceLastPosition = 0;
            positionOwed = false;
            state->owed.store(false);
        }
    }

    // A subscriber that counts from positions joins: it needs one before anything it may lose.
    void hearJoins(std::chrono::steady_clock::time_point now)
    {
        joinsHeard = now;
        bool counts = false;
        zmq::message_t note;
        while (kestrum::zmqcall::receive(socket, note, zmq::recv_flags::dontwait)) {
            if (note.size() == 0) continue;
            const auto kind = *static_cast<const unsigned char*>(note.data());
            if (kind > 1) continue;
            if (note.to_string_view().substr(1) == streamPositionsTopic) {
                counts = counts || kind == 1;
                continue;
            }
            // A peer's unsubscribing from what it never had is told too: the count stays at 0 then.
            const int now = state->subscriptions.load();
            state->subscriptions.store(kind == 1 ? std::min(now + 1, 1 << 20) : std::max(now - 1, 0));
        }
        if (counts) sendPosition();
    }

    // While a position waits, news of the socket (a subscription, a connection that closed)
    // brings the owner's turn (through the same call as room for a position), whose settle takes
    // it in. The watch tells once each time it is set to watch: a busy stream reads its socket
    // anyway, and is not told.
    void watchNews()
    {
        if (!state->roomMade) return;
        if (news) {
            news->looked();
            return;
        }
        try {
            news = std::make_unique<NewsWatch>(socket.get(zmq::sockopt::fd), [state = state.get()] {
                state->newsCame.store(true);
                state->roomMade();
            });
        } catch (const std::system_error&) {
            // Without it the position goes with the next batch.
        }
    }

    void dropped(const std::vector<E>& batch)
    {
        positionOwed = true;
        state->owed.store(true);
        droppedEventCount.fetch_add(batch.size());
    }

    zmq::socket_t socket;
    const std::size_t maxBytesQueued;
    const int subscriberQueue;
    // Whether batches weigh by their size (a queue that could hold more than the bound in small
    // units leaves it to the bound, and so does one too short to weigh anything in), and how many
    // messages at most go without a position while the stream is backed up.
    const bool weighted;
    const int positionEvery;
    const std::shared_ptr<State> state;
    // Events handed to send so far, earlier endpoints' included; whether a position is owed
    // (a batch was dropped since the last), whether the last message was a position, and how
    // many went since it.
    std::uint64_t position;
    bool positionOwed = false;
    bool positionLast = false;
    std::size_t sinceLastPosition = 0;
    bool backedUp = false;
    std::chrono::steady_clock::time_point joinsHeard{};
    std::atomic<std::uint64_t> droppedEventCount{0};
    std::atomic<std::uint64_t> sentEventCount{0};
    // Last: it watches the socket, and goes before it.
    std::unique_ptr<NewsWatch> news;
};

} // namespace graph::stream
