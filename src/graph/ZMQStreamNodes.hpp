#pragma once
// Event batches between processes: the streaming node publishes every batch it
// receives, the receiving node turns every message of a stream into a batch for
// its destinations. Neither has a default endpoint: nothing touches the network
// until one is set.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "graph/NodeDeclarations.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "graph/ZMQFastCollectionStreamer.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/transport/ZMQTransport.hpp"
#include "process/Epoch.hpp"
#include "vantor/Event.hpp"

namespace graph::nodes {

inline constexpr std::uint64_t DEFAULT_STREAMEER_RECEIVER_TIMEOUT_MS = 5;

// What setting a streaming node's endpoint raises in a process forked while a graph's thread used
// the node.
inline constexpr const char* inUseAtForkText = kestrum::heldAtFork::streamerEndpoint;

// What a receiving node's wiring or endpoint raises in a process forked while its thread handed
// batches on.
inline constexpr const char* receiverInUseAtForkText = kestrum::heldAtFork::receiver;

template <class E>
class ZMQStreamingNode : public SinkNode<std::shared_ptr<std::vector<E>>> {
    using Base = SinkNode<std::shared_ptr<std::vector<E>>>;

public:
    ZMQStreamingNode() = default;

    ~ZMQStreamingNode() override
    {
        if (contextProcess.inherited()) letGoOfContext();
    }

    // Binds the new endpoint before the old socket closes, so moving to the
    // endpoint already in use fails; on any failure the old streamer stays.
    void setStreamerEndpoint(std::string endpoint)
    {
        {
            // In a process forked while a graph's thread was inside this node, its lock is held for
            // good: waiting for it would never end.
            if (!mutex.lockUnlessHeldAtFork()) throw std::runtime_error(inUseAtForkText);
            std::unique_lock guard(mutex, std::adopt_lock);
            // Room for a position owed brings the graph back, as a batch would.
            auto roomMade = [ready = positionReady, input = std::weak_ptr(this->inputChannel)] {
                ready->store(true);
                if (auto channel = input.lock()) channel->wake();
            };
            const std::uint64_t position = streamer ? streamer->streamPosition() : 0;
            if (!contextProcess.here()) {
                // Made here, where its threads start. In a process forked from the one whose
                // threads the old context has, the old socket and context stay as they are.
                if (streamer) {
                    unsentBefore.fetch_add(streamer->droppedEvents());
                    sentBefore.fetch_add(streamer->sentEvents());
                }
                if (contextProcess.marked()) letGoOfContext();
                context = std::make_shared<zmq::context_t>();
                contextProcess.mark();
            }
            auto fresh = std::make_unique<stream::ZMQFastCollectionStreamer<E>>(*context, endpoint, maxBytesQueued,
                                                                                 position, std::move(roomMade));
            streamer.swap(fresh);
            if (fresh) {
                unsentBefore.fetch_add(fresh->droppedEvents());
                sentBefore.fetch_add(fresh->sentEvents());
            }
            tally();
            publishing.store(true);
        }
        // What was queued without an endpoint goes out now.
        this->inputChannel->wake();
    }

    void setStreamerHeader(std::uint64_t header) noexcept { streamerHeader.store(header); }

    // How many bytes the socket may hold for slow subscribers; for endpoints set later.
    void limitSendQueue(std::size_t bytes) noexcept { maxBytesQueued.store(bytes); }

    // Dropped at the full input, and batches the socket had no room for. The counts are read
    // without the node's lock: a process forked while the graph's thread held it (it is there
    // whenever batches go) has it held for good, and reads them too (an exit handler's report).
    std::uint64_t getDroppedEvents() const override { return Base::getDroppedEvents() + unsentSoFar.load(); }

    // Events handed to the socket, earlier endpoints' included: with the drops, every event
    // that reached the input and left it.
    std::uint64_t getSentEvents() const { return sentSoFar.load(); }

    // Bytes the socket holds now; 0 without an endpoint.
    std::size_t sendQueueBytes() const
    {
        std::lock_guard guard(mutex);
        return streamer ? streamer->bytesQueued() : 0;
    }

    // The endpoint as bound (a "*" port resolved); empty before one is set.
    std::string streamerEndpoint()
    {
        std::lock_guard guard(mutex);
        return streamer ? streamer->endpoint() : std::string();
    }

    // Publishes the batches waiting in the input, in order, and returns without
    // waiting for more. Without an endpoint the batches stay queued until one is
    // set. One call takes at most what a channel may hold, so a stream without
    // pauses still lets the graph thread go round (and stop).
    void apply() override
    {
        std::lock_guard guard(mutex);
        if (!streamer) return;
        // Before settle looks: room made after it is told again.
        positionReady->store(false);
        for (std::size_t taken = 0; taken < Base::maxQueuedBatches; ++taken) {
            auto batch = this->inputChannel->tryReceive();
            if (!batch) break;
            streamer->send(*batch, streamerHeader.load());
        }
        tally();
        streamer->settle();
    }

    // A position owed for drops is work too, once the bound has room for it.
    bool hasWork() const override { return publishing.load() && (Base::hasWork() || positionReady->load()); }

private:
    // The counts as the node's lock leaves them, for reading without it.
    void tally()
    {
        unsentSoFar.store(unsentBefore.load() + (streamer ? streamer->droppedEvents() : 0));
        sentSoFar.store(sentBefore.load() + (streamer ? streamer->sentEvents() : 0));
    }

    // The context and the socket are those of the process that started the context's threads:
    // in one forked from it those threads are not there, and ended the two would wait for them.
    // Left as they are, for good.
    void letGoOfContext()
    {
        static_cast<void>(streamer.release());
        static_cast<void>(new std::shared_ptr<zmq::context_t>(std::move(context)));
    }

    mutable iris::NodeMutex mutex;
    // The process that made the context (at the first endpoint set in it); none before. Read
    // without the lock by the destructor.
    process::Stamp contextProcess;
    std::shared_ptr<zmq::context_t> context;
    std::unique_ptr<stream::ZMQFastCollectionStreamer<E>> streamer;
    std::atomic<std::uint64_t> streamerHeader{0};
    std::atomic<bool> publishing{false};
    // Shared with the streamer's callback, which may outlive the node (ZeroMQ lets go of the last
    // messages after the socket closed).
    const std::shared_ptr<std::atomic<bool>> positionReady = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::size_t> maxBytesQueued{stream::ZMQFastCollectionStreamer<E>::defaultMaxBytesQueued};
    std::atomic<std::uint64_t> unsentBefore{0};
    std::atomic<std::uint64_t> sentBefore{0};
    std::atomic<std::uint64_t> unsentSoFar{0};
    std::atomic<std::uint64_t> sentSoFar{0};
};

namespace detail {

// The kernel's receive buffer of a stream's connection. Left to size it, the kernel keeps a
// local connection's buffer small (it sizes by the round trip, which is short there), so the
// receiving side takes each message in pieces and acknowledges each: a fixed buffer of a few
// megabytes took about a third off its CPU per event on 127.0.0.1. It is asked for only where
// the system lets a socket have that much (net.core.rmem_max); elsewhere the kernel's own
// sizing stays, rather than a smaller fixed buffer.
inline constexpr int streamReceiveBufferBytes = 4 << 20;

inline int streamReceiveBuffer()
{
    static const int bytes = [] {
        std::ifstream limit("/proc/sys/net/core/rmem_max");
        long long most = 0;
        return limit >> most && most >= streamReceiveBufferBytes ? streamReceiveBufferBytes : 0;
    }();
    return bytes;
}

// Recycled receive batches. Small ones come in groups (see the parser), so more of them are kept;
// large ones as any pool keeps them. Either way what is kept is bounded. A vector is kept with its
// events: a batch of as many events as the vector had is written over in one copy of the frame,
// rather than its events made first (a vector's new events are value-initialised one by one) and
// then copied.
template <class E>
class ReceivedBatches {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    static constexpr std::size_t largestSmallBytes = std::size_t{256} << 10;
    static constexpr std::size_t smallKept = 64;
    static constexpr std::size_t largeKept = 8;
    static constexpr std::size_t largestKeptBytes = std::size_t{64} << 20;

    // A batch of `count` events whose values are left as they were: the caller writes them all.
    Batch take(std::size_t count) const
    {
        const std::size_t bytes = count * sizeof(E);
        const auto& shelf = bytes <= largestSmallBytes ? small : large;
        std::unique_ptr<std::vector<E>> vector;
        if (std::unique_lock guard(shelf->mutex, std::try_to_lock); guard && !shelf->vectors.empty()) {
            vector = std::move(shelf->vectors.back());
            shelf->vectors.pop_back();
        }
        if (!vector) vector = std::make_unique<std::vector<E>>();
        vector->resize(count);
        return Batch(vector.release(), Return{shelf});
    }

private:
    struct Shelf {
        Shelf(std::size_t keep, std::size_t largest) : keep(keep), largest(largest) {}
        // Only ever tried, never waited for: in a process forked while another thread of its parent
        // held it, it is passed by for good.
        std::mutex mutex;
        std::vector<std::unique_ptr<std::vector<E>>> vectors;
        const std::size_t keep;
        const std::size_t largest;
    };

    // The deleter: back on its shelf when there is room, else freed. Holds the shelf, so a batch
    // may outlive the node that made it.
    struct Return {
        std::shared_ptr<Shelf> shelf;
        void operator()(std::vector<E>* vector) const noexcept
        {
            std::unique_ptr<std::vector<E>> owned(vector);
            if (owned->capacity() * sizeof(E) > shelf->largest) return;
            if (std::unique_lock guard(shelf->mutex, std::try_to_lock); guard && shelf->vectors.size() < shelf->keep) {
                try {
                    shelf->vectors.push_back(std::move(owned));
                } catch (...) {
                }
            }
        }
    };

    // Copies share the shelves.
    std::shared_ptr<Shelf> small = std::make_shared<Shelf>(smallKept, largestSmallBytes);
    std::shared_ptr<Shelf> large = std::make_shared<Shelf>(largeKept, largestKeptBytes);
};

// Frame 1 must be the 8-byte header, frame 2 whole records; anything else is
// refused (the receiver logs it and drops the message). Batches are gathered over
// one wake-up of the poll thread and handed on together, so a consumer that keeps
// up is woken once per wake-up rather than once per message. After a wake-up that
// brought little, the poll thread pauses briefly before it looks again: a stream of
// small batches then arrives a few at a time, instead of costing a wake-up of this
// thread, of ZeroMQ's I/O thread and of the consumer for every batch. An idle
// stream costs nothing (the pause follows only a wake-up that brought something), and
// one that brings much never pauses.
template <class E>
class ZMQEventParser final : public kestrum::ZMQMessageParserInterface {
public:
    using Batch = std::shared_ptr<std::vector<E>>;
    using Deliver = std::function<void(std::vector<Batch>&&)>;

    // Handed on early past these, so a long drain neither holds much nor delays the first
    // batch long; large batches go one by one, as they come.
    static constexpr std::size_t maxGatheredBatches = 64;
    static constexpr std::size_t maxGatheredBytes = std::size_t{1} << 20;
    // A wake-up that brought less than this is followed by the pause; ZeroMQ keeps
    // what comes meanwhile (the subscriber's queue, then the connection).
    static constexpr std::size_t smallWakeUpBytes = std::size_t{256} << 10;
    static constexpr std::chrono::microseconds pauseAfterSmallWakeUp{200};

    // `lost`: where the events this subscriber missed are counted.
    ZMQEventParser(Deliver deliver, const ReceivedBatches<E>& batches, std::atomic<std::uint64_t>& lost)
        : batches(batches), deliver(std::move(deliver)), lost(&lost)
    {
    }

    // The header is opaque here: only its size is checked. A frame alone is the stream's
    // position (see the streamer): what it passed since the last one and did not arrive
    // here was lost on the way to this subscriber.
    void parseMessageHeader(zmq::message_t&& frame) override
    {
        if (frame.size() != sizeof(std::uint64_t))
            throw std::runtime_error("event stream: header frame of " + std::to_string(frame.size()) +
                                     " bytes, expected " + std::to_string(sizeof(std::uint64_t)));
        if (frame.more()) return;
        std::uint64_t position;
        std::memcpy(&position, frame.data(), sizeof position);
        // A position behind what arrived is another stream's (a publisher started again):
        // counting starts afresh from it.
        if (knowsPosition && position >= expected) lost->fetch_add(position - expected);
        knowsPosition = true;
        expected = position;
    }

    void parseMessageBody(zmq::message_t&& frame) override
    {
        if (frame.size() % sizeof(E) != 0)
            throw std::runtime_error("event stream: body frame of " + std::to_string(frame.size()) +
                                     " bytes is not a whole number of " + std::to_string(sizeof(E)) +
                                     "-byte records");
        const std::size_t count = frame.size() / sizeof(E);
        expected += count;
        auto batch = batches.take(count);
        // Whatever the frame's alignment: the records' bytes, as they came.
        if (count > 0) std::memcpy(static_cast<void*>(batch->data()), frame.data(), frame.size());
        gatheredBytes += frame.size();
        wakeUpBytes += frame.size() + 1;
        gathered.push_back(std::move(batch));
        if (gathered.size() >= maxGatheredBatches || gatheredBytes >= maxGatheredBytes) handOn();
        // Kept past its turn while it lies highest: see heldFrame.
        const auto at = [](const zmq::message_t& m) { return reinterpret_cast<std::uintptr_t>(m.data()); };
        if (frame.size() <= largestHeldBytes &&
            (heldFrame.size() == 0 || at(frame) > at(heldFrame) || at(heldFrame) - at(frame) > elsewhereBytes))
            heldFrame.swap(frame);
    }

    void messagesTaken() noexcept override
    {
        const bool small = wakeUpBytes > 0 && wakeUpBytes < smallWakeUpBytes;
        handOn();
        wakeUpBytes = 0;
        if (small) std::this_thread::sleep_for(pauseAfterSmallWakeUp);
    }

private:
    void handOn() noexcept
    {
        if (gathered.empty()) return;
        try {
            deliver(std::move(gathered));
        } catch (...) {
            // Queueing refuses by returning, and the channel counts it; should anything
            // throw all the same, these batches go rather than the poll thread.
        }
        gathered.clear();
        gatheredBytes = 0;
    }

    // A copy of the node's pool: it shares the recycled vectors.
    ReceivedBatches<E> batches;
    Deliver deliver;
    std::atomic<std::uint64_t>* lost;
    // The stream's position after what arrived, once one position came.
    bool knowsPosition = false;
    std::uint64_t expected = 0;
    std::vector<Batch> gathered;
    std::size_t gatheredBytes = 0;
    // What this wake-up brought so far (an empty batch counts as one byte, so it counts).
    std::size_t wakeUpBytes = 0;
    // One body frame kept past its turn: the one that lies highest. ZeroMQ's I/O thread allocates
    // each frame of more than 8 KB, and this thread frees it once its records are copied out. A
    // receiver that kept up freed the newest frames, at the top of that thread's heap, where glibc
    // hands what is free back to the system (past 128 KB, or past twice the largest block it mapped
    // apart and freed), and the next frames faulted fresh pages in: up to half the receiving side's
    // CPU. Below a frame in use, freed frames stay with the allocator and the next ones take their
    // blocks again, whatever the program's allocator settings, which are its own. A frame that lies
    // further below than elsewhereBytes is in another mapping (the first large frames are mapped
    // apart, above the heap): it takes the held one's place.
    // Frames larger than a stream's batches (32,768 records of at most 40 bytes) are not kept: one
    // would stay resident for as long as the stream stayed quiet after it.
    static constexpr std::uintptr_t elsewhereBytes = std::uintptr_t{64} << 20;
    static constexpr std::size_t largestHeldBytes = std::size_t{4} << 20;
    zmq::message_t heldFrame;
};

} // namespace detail

template <class E>
class ZMQReceivingNode : public SourceNode<std::shared_ptr<std::vector<E>>> {
    using Batch = std::shared_ptr<std::vector<E>>;
    using Base = SourceNode<Batch>;

public:
    using Base::addDestination;
    using Base::removeDestination;

    ZMQReceivingNode() = default;

    // The poll thread uses the destinations: it stops first. In a process forked while a thread of
    // its parent set the first endpoint, that thread's lock is held for good, and what it made is
    // let go of as the parent's.
    ~ZMQReceivingNode() override
    {
        if (contextProcess.inherited() || !receiverMutex.lockUnlessHeldAtFork()) {
            letGoOfContext();
            return;
        }
        std::lock_guard guard(receiverMutex, std::adopt_lock);
        receiver.reset();
    }

    // Connects a new subscriber before the old one stops; on failure the old one stays.
    void setReceiverEndpoint(std::string endpoint)
    {
        std::unique_ptr<Subscription> fresh;
        std::lock_guard guard(receiverMutex);
        // Already subscribed there (a client started again sets it again): a new subscription
        // would count afresh, so that what passed between the two went uncounted.
        if (receiver && contextProcess.here() && endpoint == receiverEndpoint) return;
        if (!contextProcess.here()) {
            // A poll thread of this process would hand its batches on under that lock.
            refuseWhereHeldAtFork();
            // Made here, where its threads start. In a process forked from the one whose threads
            // the old context and subscription have, those stay as they are.
            if (contextProcess.marked()) letGoOfContext();
            context = std::make_shared<zmq::context_t>();
            contextProcess.mark();
        }
        fresh = std::make_unique<Subscription>(*this, *context, endpoint, batches, lost);
        receiver.swap(fresh);
        receiverEndpoint = std::move(endpoint);
        // fresh now holds the old subscription: its thread is joined once the lock is let go.
    }

    // Events of the stream that never arrived here (the publisher dropped them for this
    // subscriber, or for all), as the stream's positions tell; every endpoint's.
    std::uint64_t getDroppedEvents() const override { return lost.load(); }

    bool addDestination(const std::any* channel) override
    {
        refuseWhereHeldAtFork();
        return Base::addDestination(channel);
    }
    bool removeDestination(const std::any* channel) override
    {
        refuseWhereHeldAtFork();
        return Base::removeDestination(channel);
    }

private:
    // A subscriber and the parser only its poll thread uses (while an endpoint is
    // replaced, the old and the new thread both run); the subscriber stops first.
    struct Subscription {
        Subscription(ZMQReceivingNode& node, zmq::context_t& context, const std::string& endpoint,
                     const detail::ReceivedBatches<E>& batches, std::atomic<std::uint64_t>& lost)
            : parser([&node](std::vector<Batch>&& arrived) { node.forwardResultsInBulk(std::move(arrived)); }, batches,
                     lost),
              subscriber(context, parser, endpoint,
                         std::chrono::milliseconds(DEFAULT_STREAMEER_RECEIVER_TIMEOUT_MS), std::string(),
                         kestrum::ReceiverPolling::ownThread, kestrum::Heartbeats{}, detail::streamReceiveBuffer(),
                         // It counts from the stream's positions, so it gets one when it joins alone.
                         [](zmq::socket_t& socket) {
                             socket.set(zmq::sockopt::subscribe, stream::streamPositionsTopic);
                         })
        {
        }
        detail::ZMQEventParser<E> parser;
        kestrum::Subscriber subscriber;
    };

    // In a process forked from the one whose poll thread handed batches on, the destinations' lock
    // that thread held then is held for good: waiting for it would never end.
    void refuseWhereHeldAtFork()
    {
        if (this->destinationsMutex.heldAtFork()) throw std::runtime_error(receiverInUseAtForkText);
    }

    // The poll thread and the context's threads are those of the process that started them: in
    // one forked from it they are not there, and joined or ended they would be waited for (or
    // another thread in their place). Left as they are, for good.
    void letGoOfContext()
    {
        static_cast<void>(receiver.release());
        static_cast<void>(new std::shared_ptr<zmq::context_t>(std::move(context)));
    }

    // The process that made the context (at the first endpoint set in it); none before. Read
    // without the lock by the destructor.
    process::Stamp contextProcess;
    std::shared_ptr<zmq::context_t> context;
    // The endpoint of the subscription, as set.
    std::string receiverEndpoint;
    // Shared by the subscriptions, so a replaced endpoint keeps the recycled batches.
    detail::ReceivedBatches<E> batches;
    std::atomic<std::uint64_t> lost{0};
    iris::NodeMutex receiverMutex;
    std::unique_ptr<Subscription> receiver;
};

} // namespace graph::nodes

GRAPH_NODE(graph::nodes::ZMQStreamingNode<vantor::Event>, "ZMQStreamingNode_vantor::Event",
           (kestrum::Constructor<>{}.documented("A node that publishes the visualiser's events it takes in, once "
                                                "set_streamer_endpoint gives it an endpoint.")),
           KESTRUM_FUNCTION(setStreamerEndpoint, "endpoint")
               .documented("Publishes the node's input at this endpoint (ZeroMQ, 'tcp://host:port'), where a "
                           "receiver or the visualiser subscribes."),
           KESTRUM_FUNCTION(setStreamerHeader, "header"), KESTRUM_FUNCTION(getInput),
           KESTRUM_FUNCTION(getDroppedEvents)
               .documented("The events the node let go because what it feeds did not take them."),
           KESTRUM_FUNCTION(getSentEvents));

GRAPH_NODE(graph::nodes::ZMQReceivingNode<vantor::Event>, "ZMQReceivingNode_vantor::Event",
           (kestrum::Constructor<>{}.documented("A node that receives a stream of the visualiser's events, once "
                                                "set_receiver_endpoint names where it is published.")),
           KESTRUM_FUNCTION(setReceiverEndpoint, "endpoint")
               .documented("Subscribes to the stream published at this endpoint and passes its events on."),
           kestrum::memberFunction("addDestination",
                                   static_cast<bool (Self::*)(const kestrum::BoxedPtr&)>(&Self::addDestination),
                                   "channel")
               .documented("Sends the received events, from now on, also into channel (an input handle)."),
           kestrum::memberFunction("removeDestination",
                                   static_cast<bool (Self::*)(const kestrum::BoxedPtr&)>(&Self::removeDestination),
                                   "channel"));
