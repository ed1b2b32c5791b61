#pragma once
// The host's side of the FPGA module through which a chip of family F is reached on a
// board link. Input batches go out as the packets the family's protocol makes of them;
// the packets the module sends back wait in a bounded inbox, most of them views of the
// link's read blocks, and are decoded by the protocol into the family's output events on
// read, straight out of those blocks. A protocol whose chip answers
// requests with words that need pairing keeps a reply state: the requests of every batch
// written are noted and the replies read resolved, in order, under one lock.
//
// F provides InputEvent and OutputEvent (the event variants), routeValues (the values of
// the module's route packet, an array of u16) and Protocol, its link protocol
// (chip/LinkProtocol.hpp): the module calls that protocol and nothing else.
//
// A family whose device interface has slots of its own passes it as Base (it derives from
// Device<F>).
#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <vector>

#include "chip/Device.hpp"
#include "chip/LinkProtocol.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReceivedQueue.hpp"
#include "tolvane/Tolvane.hpp"

namespace chip {

// Payload bytes of a received packet: the length its header states, within the bytes it holds.
inline std::size_t receivedPayloadBytes(const tolvane::PacketView& packet)
{
    return std::min<std::size_t>((packet.header & 0xFF) + 1,
                                 std::min<std::uint64_t>(packet.count, tolvane::maxPayloadBytes));
}

template <class F, class Base = Device<F>>
class LinkModule : public Base {
    static_assert(std::is_base_of_v<Device<F>, Base>, "a link module is a device of its family");

public:
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;
    using Protocol = typename ProtocolOf<F>::type;
    using Replies = typename Protocol::Replies;
    // Packets from the chip that wait for a read, at most: past this the reader is not
    // keeping up, and the newest packets are let go (counted) instead of piling up.
    static constexpr std::size_t maxQueuedPackets = tolvane::ReceivedQueue::defaultBound;

    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    // std::out_of_range "Bad target ID" for a module id above 63.
    LinkModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing) : channel_(moduleId, outgoing)
    {
        channel_.sendRoute(routeValuesOf<F>());
    }

    // Sends the batch through the protocol (refused whole, with nothing sent and nothing
    // noted, when the protocol refuses it). Without replies to note, the outgoing queue's
    // own lock is enough, and a read may run at the same time.
    void write(const std::vector<InputEvent>& events) override
    {
        std::unique_lock guard(mutex_, std::defer_lock);
        if (hasReplies) guard.lock();
        Protocol::send(channel_, events, replies_);
    }

    // Decodes the packets waiting when it is called, in arrival order (later ones wait
    // for the next read); packets the protocol does not decode are let go unread.
    std::vector<OutputEvent> read() override
    {
        std::vector<OutputEvent> events;
        std::lock_guard guard(mutex_);
        if (pending_.empty()) inbox_.takeWaiting(pending_);
        else
            for (auto& packet : inbox_.takeWaiting()) pending_.push_back(std::move(packet));
        decodePending(events, pending_.size() * eventsPerPacket, 0);
        return events;
    }

    // The same in bounded steps: the packets waiting are taken off the inbox in one go
    // and decoded straight into `out` until the next whole packet would take it past
    // `maxEvents` (one packet always goes); what is left waits for the next call, ahead
    // of anything newer. Spent packets go back to the pool together. Answers whether
    // anything is still waiting, in the module or in its inbox.
    bool readInto(std::vector<OutputEvent>& out, std::size_t maxEvents) override
    {
        std::lock_guard guard(mutex_);
        const std::size_t start = out.size();
        // Packets that came while the earlier ones decoded fill the rest of the batch.
        // The inbox wakes its reader only when a packet finds it empty: a reader that
        // finished its packets and did not look again would sleep on a full inbox.
        for (std::size_t take = 0; take < maxTakesPerRead; ++take) {
            if (pending_.empty()) inbox_.takeWaiting(pending_);
            if (pending_.empty()) break;
            decodePending(out, maxEvents, start);
            if (!pending_.empty() || out.size() >= maxEvents) break;
        }
        return !pending_.empty() || !inbox_.empty();
    }

    // The inbox wakes the reader when a packet arrives while it holds none.
    bool wakeOnOutput(std::function<void()> wake) override
    {
        inbox_.setWaker(std::move(wake));
        return true;
    }

    // Where the board routes this module's packets (its dispatch handler calls this).
    void receive(tolvane::ReceivedPacket packet) { inbox_.enqueue(std::move(packet)); }
    tolvane::ReceivedQueue& inbox() { return inbox_; }
    // Packets let go because the inbox was full.
    std::uint64_t droppedPackets() const { return inbox_.dropped(); }
    // The words they carried (payloadWords): with the words read, the short and refused
    // words and the unread words, every word the chip sent, whatever its packets' sizes.
    std::uint64_t droppedWords() const { return inbox_.droppedPayload(); }
    // Trailing pieces of packets too short for a word, dropped.
    std::uint64_t shortWords() const { return shortWords_.load(std::memory_order_relaxed); }
    // Words the decoder refused, skipped.
    std::uint64_t refusedWords() const { return refusedWords_.load(std::memory_order_relaxed); }
    // Packets of a kind the protocol does not decode, let go unread.
    std::uint64_t unreadPackets() const { return unreadPackets_.load(std::memory_order_relaxed); }
    // The words they carried, in the chip's output words.
    std::uint64_t unreadWords() const { return unreadWords_.load(std::memory_order_relaxed); }

    // The width of the chip's output words: the unit of its raw packets.
    static std::size_t outputWordBytes()
    {
        static const std::size_t bytes = [] {
            const tolvane::PacketBuffer raw{};
            return std::max<std::size_t>(Protocol::unitOf(tolvane::PacketView(raw)).bytes, 1);
        }();
        return bytes;
    }
    // The words a received packet carries: its payload in units of its kind, or in the
    // chip's output words for a kind of no unit; a trailing piece counts as the one word
    // (decoded or short) that a read makes of it.
    static std::uint64_t payloadWords(const tolvane::PacketView& packet)
    {
        std::size_t width = outputWordBytes();
        if (!Protocol::decodesWhole(packet)) {
            const PacketUnit<OutputEvent> unit = Protocol::unitOf(packet);
            if (unit.decode != nullptr && unit.bytes != 0) width = unit.bytes;
        }
        return (receivedPayloadBytes(packet) + width - 1) / width;
    }

    std::uint8_t moduleId() const { return channel_.moduleId(); }
    const tolvane::ModuleChannel& channel() const { return channel_; }

protected:
    // What a call that writes the module's registers or actions does once its packets
    // are queued: tolvane::ModuleChannel::requireDelivered. write does not: the model's
    // worker streams batches through it and must not wait for each.
    void answer(const tolvane::Tickets& sent, kestrum::RowName call) const { channel_.requireDelivered(sent, call); }

    // Runs f on the reply state under the module's lock.
    template <class Fn>
    decltype(auto) withReplies(Fn&& f)
    {
        std::lock_guard guard(mutex_);
        return f(replies_);
    }
    template <class Fn>
    decltype(auto) withReplies(Fn&& f) const
    {
        std::lock_guard guard(mutex_);
        return f(replies_);
    }

private:
    // Events one packet carries at most.
    static constexpr std::size_t eventsPerPacket = Protocol::maxUnitsPerPacket;
    static constexpr bool hasReplies = !std::is_same_v<Replies, NoReplies>;
    // Looks at the inbox a bounded read makes at most, so packets that decode to nothing
    // cannot keep one read going.
    static constexpr std::size_t maxTakesPerRead = 4;

    // Whatever happens to a read, the packets decoded go back to the pool; so does one
    // whose decoding threw, which would throw again on every later read.
    struct Settle {
        LinkModule& self;
        const std::size_t& used;
        const int unwinding = std::uncaught_exceptions();
        ~Settle()
        {
            const bool failed = std::uncaught_exceptions() > unwinding;
            self.releasePending(std::min(used + (failed ? 1 : 0), self.pending_.size()));
        }
    };

    // Decodes packets off the front of pending_ into `events` while the next one fits
    // within maxEvents (the first packet of a read, the one that finds the batch at
    // `start`, always goes), then lets them go. The batch's room is made once per call,
    // growing at least twofold.
    void decodePending(std::vector<OutputEvent>& events, std::size_t maxEvents, std::size_t start)
    {
        const std::size_t size = events.size();
        const std::size_t room = std::max(maxEvents > size ? maxEvents - size : 0, size == start ? eventsPerPacket : 0);
        const std::size_t needed = size + std::min(room, pending_.size() * eventsPerPacket);
        if (needed > events.capacity())
            events.reserve(std::max(needed, std::min(2 * events.capacity(), std::max(maxEvents, needed))));
        std::size_t used = 0;
        const Settle settle{*this, used};
        for (; used < pending_.size(); ++used) {
            // The link's thread wrote the packets: those ahead are fetched while this one
            // decodes, or every packet waits for its first bytes.
            // So are the entries that say where those packets are, as far again ahead: the
            // link's thread wrote them too.
            if (used + 2 * prefetchAhead < pending_.size()) __builtin_prefetch(&pending_[used + 2 * prefetchAhead]);
            if (used + prefetchAhead < pending_.size()) prefetch(pending_[used + prefetchAhead]);
            const tolvane::PacketView packet = pending_[used].view();
            if (Protocol::decodesWhole(packet)) {
                if (events.size() != start && events.size() + eventsPerPacket > maxEvents) break;
                Protocol::decodePacket(packet, receivedPayloadBytes(packet), replies_, events);
                continue;
            }
            const PacketUnit<OutputEvent> unit = Protocol::unitOf(packet);
            if (unit.decode == nullptr) {
                unreadPackets_.fetch_add(1, std::memory_order_relaxed);
                unreadWords_.fetch_add(payloadWords(packet), std::memory_order_relaxed);
                continue;
            }
            const std::size_t length = receivedPayloadBytes(packet);
            const std::size_t whole = length / unit.bytes;
            const std::size_t rest = length % unit.bytes;
            const bool partial = rest != 0 && rest >= unit.minBytes;
            if (events.size() != start && events.size() + whole + partial > maxEvents) break;
            if (rest != 0 && !partial) shortWords_.fetch_add(1, std::memory_order_relaxed);
            if (unit.decodeRun != nullptr) decodeRun(packet, whole, events, unit.decodeRun);
            else decodeWords(packet, whole, unit.bytes, events, unit.decode);
            if (partial) decodeWord(wordAt(packet, whole, length, unit.bytes), events, unit.decode);
        }
    }

    // Far enough ahead to keep the lines of several packets in flight: a reader behind reads
    // what the link wrote megabytes ago, out of the caches. Two ahead, the chip's path
    // through a buffer node ran a fifth to a third slower.
    static constexpr std::size_t prefetchAhead = 16;
    // A packet's header and payload, a few lines of its read block or its buffer.
    static void prefetch(const tolvane::ReceivedPacket& packet)
    {
        const std::uint8_t* const first = packet.wire();
        for (std::size_t offset = 0; offset < 4 + tolvane::maxPayloadBytes; offset += 64)
            __builtin_prefetch(first + offset);
    }

    // The first `used` packets of pending_ let go together.
    void releasePending(std::size_t used)
    {
        const auto last = pending_.begin() + static_cast<std::ptrdiff_t>(used);
        tolvane::releaseReceived(pending_.begin(), last);
        pending_.erase(pending_.begin(), last);
    }

    // Decodes one word and appends it, resolved; a word the decoder refuses is skipped
    // and counted. The event is decoded in its place: decoded elsewhere and copied, its
    // fields' narrow stores would stall the copy's wide load.
    template <class Decode>
    void decodeWord(std::uint64_t word, std::vector<OutputEvent>& events, Decode&& decode)
    {
        OutputEvent& event = events.emplace_back();
        try {
            decode(word, event);
        } catch (const std::exception&) {
            events.pop_back();
            refusedWords_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        try {
            replies_.resolve(event);
        } catch (...) {
            events.pop_back();
            throw;
        }
    }

    // The first `count` whole units of a packet in one call, straight into the batch's room,
    // resolved in order: a reply that fails to resolve ends the batch before it and fails
    // the read, as it would decoded alone. The room is made once per packet and written
    // through a plain pointer: decoded elsewhere and copied in, the copy's wide loads
    // stalled on the fields' narrow stores; appended one by one, the batch's end was loaded
    // and stored again for every event.
    void decodeRun(const tolvane::PacketView& packet, std::size_t count, std::vector<OutputEvent>& events,
                   void (*run)(const std::uint8_t*, std::size_t, OutputEvent*))
    {
        const std::size_t size = events.size();
        // The room is a copy of blank events, in wide loads and stores: value-initialised,
        // or filled from one blank, each event had its fields stored one by one (and its
        // copy's wide load stalled on them).
        for (std::size_t left = count; left != 0;) {
            const std::size_t n = std::min(left, blanks_.size());
            events.insert(events.end(), blanks_.begin(), blanks_.begin() + static_cast<std::ptrdiff_t>(n));
            left -= n;
        }
        std::size_t done = 0;
        try {
            decodePiece(packet.payload, count, run, events.data() + size, done);
        } catch (...) {
            events.resize(size + done);
            throw;
        }
    }

    // `n` units at `in` into the events at `out`, each resolved; `done` counts those
    // decoded and resolved, for a reply that fails to resolve.
    void decodePiece(const std::uint8_t* in, std::size_t n, void (*run)(const std::uint8_t*, std::size_t, OutputEvent*),
                     OutputEvent* out, std::size_t& done)
    {
        if constexpr (hasReplies && requires { Protocol::decodesRun(run); }) {
            if (Protocol::decodesRun(run)) {
                Protocol::decodeRunResolving(in, n, out, done, [this](OutputEvent& event) { replies_.resolve(event); });
                return;
            }
        }
        run(in, n, out);
        if constexpr (hasReplies) {
            for (; done < n; ++done) replies_.resolve(out[done]);
        } else {
            done = n;
        }
    }

    // The first `count` whole words of a packet, `bytes` bytes each, least significant byte first.
    template <std::size_t bytes, class Decode>
    void decodeWords(const tolvane::PacketView& packet, std::size_t count, std::vector<OutputEvent>& events,
                     Decode&& decode)
    {
        const std::uint8_t* in = packet.payload;
        for (std::size_t i = 0; i < count; ++i, in += bytes) {
            std::uint64_t word = 0;
            std::memcpy(&word, in, bytes); // the link is little-endian
            decodeWord(word, events, decode);
        }
    }
    template <class Decode>
    void decodeWords(const tolvane::PacketView& packet, std::size_t count, std::size_t bytes,
                     std::vector<OutputEvent>& events, Decode&& decode)
    {
        // A copy of a width known only at run time is a call per word, and its narrow
        // stores stall the word's load: the usual widths are copied inline.
        switch (bytes) {
        case 8: return decodeWords<8>(packet, count, events, decode);
        case 6: return decodeWords<6>(packet, count, events, decode);
        case 4: return decodeWords<4>(packet, count, events, decode);
        default: break;
        }
        const std::uint8_t* in = packet.payload;
        for (std::size_t i = 0; i < count; ++i, in += bytes) {
            std::uint64_t word = 0;
            std::memcpy(&word, in, bytes);
            decodeWord(word, events, decode);
        }
    }

    // Word `index` of a received payload of `length` bytes, least significant byte
    // first: bytes past the payload read as zero.
    static std::uint64_t wordAt(const tolvane::PacketView& packet, std::size_t index, std::size_t length,
                                std::size_t bytes)
    {
        const std::size_t first = index * bytes;
        std::uint64_t word = 0;
        if (first + bytes <= length) {
            std::memcpy(&word, packet.payload + first, bytes); // the link is little-endian
            return word;
        }
        for (std::size_t b = 0; b < bytes && first + b < length; ++b)
            word |= std::uint64_t{packet.payload[first + b]} << (8 * b);
        return word;
    }

    const tolvane::ModuleChannel channel_;
    tolvane::ReceivedQueue inbox_{maxQueuedPackets, &LinkModule::payloadWords};
    // Taken off the inbox and not yet decoded (a bounded read stopped short of them).
    tolvane::ReceivedDeque pending_;
    std::atomic<std::uint64_t> shortWords_{0};
    std::atomic<std::uint64_t> refusedWords_{0};
    std::atomic<std::uint64_t> unreadPackets_{0};
    std::atomic<std::uint64_t> unreadWords_{0};
    // Held for the whole of write, read and the reply operations: the worker, direct
    // callers and remote calls reach the reply state at once.
    mutable std::mutex mutex_;
    Replies replies_;
    // What a batch's room for a run is made of before the run is decoded over it.
    const std::array<OutputEvent, eventsPerPacket> blanks_{};
};

} // namespace chip
