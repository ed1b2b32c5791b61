#pragma once
// The host's side of the FPGA module through which a chip of family F is reached on a
// board link. Input batches are encoded by the family and go out as extended packets of
// its input words; the raw packets the module sends back wait in a bounded inbox and
// are decoded into the family's output events on read. A family whose chip answers
// read requests with reply words that carry no address gives a reply policy
// (F::Replies): it notes the requests of every batch written and resolves the replies
// read, in order, under one lock.
//
// F provides:
//   InputEvent, OutputEvent                  the event variants
//   inputWordBytes, inputExtension           bytes of an input word on the link, its packets' extension code
//   outputWordBytes, outputWordMinBytes      bytes of an output word; a trailing piece of a packet at least
//                                            outputWordMinBytes long is a word whose missing bytes read 0,
//                                            a shorter piece is dropped and counted
//   encode(const std::vector<InputEvent>&)   -> std::vector<std::uint64_t>, refusing the whole batch
//   decode(std::uint64_t word, OutputEvent&)
//   routeValues                              the values of the module's route packet (an array of u16)
//   optionally Replies: note(const std::vector<InputEvent>&), resolve(OutputEvent&), clear()
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

#include "chip/Device.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

namespace chip {

// The reply policy of a family whose chip needs none.
struct NoReplies {
    template <class Events>
    void note(const Events&)
    {
    }
    template <class Event>
    void resolve(Event&)
    {
    }
    void clear() {}
};

template <class F>
struct RepliesOf {
    using type = NoReplies;
};
template <class F>
    requires requires { typename F::Replies; }
struct RepliesOf<F> {
    using type = typename F::Replies;
};

template <class F>
class LinkModule : public Device<F> {
public:
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;
    using Replies = typename RepliesOf<F>::type;
    static_assert(F::outputWordBytes >= 1 && F::outputWordBytes <= 8, "output words are 1 to 8 bytes");
    static_assert(F::outputWordMinBytes >= 1 && F::outputWordMinBytes <= F::outputWordBytes,
                  "a word is at least 1 byte and at most a whole word");

    static constexpr std::size_t wordsPerPacket = tolvane::ModuleChannel::wordsPerPacket(F::inputWordBytes);
    // Packets from the chip that wait for a read, at most: past this the reader is not
    // keeping up, and the newest packets are let go (counted) instead of piling up.
    static constexpr std::size_t maxQueuedPackets = tolvane::Inbox::defaultBound;

    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    // std::out_of_range "Bad target ID" for a module id above 63.
    LinkModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing) : channel_(moduleId, outgoing)
    {
        channel_.sendRoute(F::routeValues);
    }

    // Encodes the batch (refused whole, with nothing sent and nothing noted, when the
    // family's encoder refuses it), notes its requests, queues its words.
    void write(const std::vector<InputEvent>& events) override
    {
        std::lock_guard guard(mutex_);
        const auto words = F::encode(events);
        replies_.note(events);
        channel_.sendExtendedWords(F::inputExtension, words, F::inputWordBytes);
    }

    // Decodes the raw packets waiting when it is called, in arrival order (later ones
    // wait for the next read); packets of other formats are let go unread.
    std::vector<OutputEvent> read() override
    {
        std::vector<OutputEvent> events;
        std::lock_guard guard(mutex_);
        if (pending_.empty()) inbox_.takeWaiting(pending_);
        else
            for (auto& packet : inbox_.takeWaiting()) pending_.push_back(std::move(packet));
        decodePending(events, pending_.size() * eventsPerPacket);
        return events;
    }

    // The same in bounded steps: the packets waiting are taken off the inbox in one go
    // and decoded straight into `out` until the next whole packet would take it past
    // `maxEvents` (one packet always goes); what is left waits for the next call, ahead
    // of anything newer. Spent packets go back to the pool together.
    bool readInto(std::vector<OutputEvent>& out, std::size_t maxEvents) override
    {
        std::lock_guard guard(mutex_);
        if (pending_.empty()) inbox_.takeWaiting(pending_);
        decodePending(out, maxEvents);
        return !pending_.empty();
    }

    // The inbox wakes the reader when a packet arrives while it holds none.
    bool wakeOnOutput(std::function<void()> wake) override
    {
        inbox_.setWaker(std::move(wake));
        return true;
    }

    // Where the board routes this module's packets (its dispatch handler calls this).
    void receive(tolvane::PacketBufferPtr packet) { inbox_.enqueue(std::move(packet)); }
    tolvane::Inbox& inbox() { return inbox_; }
    // Packets let go because the inbox was full.
    std::uint64_t droppedPackets() const { return inbox_.dropped(); }
    // Trailing pieces of packets too short for a word, dropped.
    std::uint64_t shortWords() const { return shortWords_.load(std::memory_order_relaxed); }

    std::uint8_t moduleId() const { return channel_.moduleId(); }
    const tolvane::ModuleChannel& channel() const { return channel_; }

protected:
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
    static constexpr std::size_t eventsPerPacket =
        (tolvane::maxPayloadBytes + F::outputWordBytes - 1) / F::outputWordBytes;

    // Decodes packets off the front of pending_ into `events` while the next one fits
    // within maxEvents (the first always goes), then returns them to the pool.
    void decodePending(std::vector<OutputEvent>& events, std::size_t maxEvents)
    {
        std::size_t used = 0;
        const std::size_t room = maxEvents > events.size() ? maxEvents - events.size() : 0;
        events.reserve(events.size() + std::min(room, pending_.size() * eventsPerPacket));
        std::size_t base = events.size();
        const std::size_t start = base;
        for (; used < pending_.size(); ++used) {
            const tolvane::PacketBuffer& packet = *pending_[used];
            if (packet.format() != tolvane::PktFmt::raw) continue;
            // The length the header states, within the bytes the packet holds.
            const std::size_t length = std::min<std::size_t>(
                (packet.header & 0xFF) + 1, std::min<std::uint64_t>(packet.count, tolvane::maxPayloadBytes));
            std::size_t words = length / F::outputWordBytes;
            const std::size_t rest = length % F::outputWordBytes;
            if (rest >= F::outputWordMinBytes) ++words;
            if (base != start && base + words > maxEvents) break;
            if (rest != 0 && rest < F::outputWordMinBytes) shortWords_.fetch_add(1, std::memory_order_relaxed);
            events.resize(base + words);
            for (std::size_t i = 0; i < words; ++i) {
                OutputEvent& out = events[base + i];
                F::decode(wordAt(packet, i, length), out);
                replies_.resolve(out);
            }
            base += words;
        }
        tolvane::Tolvane::putPacketBuffers(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    }

    // Word `index` of a received payload of `length` bytes, least significant byte
    // first: bytes past the payload read as zero.
    static std::uint64_t wordAt(const tolvane::PacketBuffer& packet, std::size_t index, std::size_t length)
    {
        const std::size_t first = index * F::outputWordBytes;
        std::uint64_t word = 0;
        if (first + F::outputWordBytes <= length) {
            std::memcpy(&word, packet.payload.data() + first, F::outputWordBytes); // the link is little-endian
            return word;
        }
        for (std::size_t b = 0; b < F::outputWordBytes && first + b < length; ++b)
            word |= std::uint64_t{packet.payload[first + b]} << (8 * b);
        return word;
    }

    const tolvane::ModuleChannel channel_;
    tolvane::Inbox inbox_{maxQueuedPackets};
    // Taken off the inbox and not yet decoded (a bounded read stopped short of them).
    std::deque<tolvane::PacketBufferPtr> pending_;
    std::atomic<std::uint64_t> shortWords_{0};
    // Held for the whole of write, read and the reply operations: the worker, direct
    // callers and remote calls reach the reply state at once.
    mutable std::mutex mutex_;
    Replies replies_;
};

} // namespace chip
