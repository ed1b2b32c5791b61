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
#include <mutex>
#include <vector>

#include "chip/Device.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"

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
        const auto waiting = inbox_.takeWaiting();
        events.reserve(waiting.size() * (tolvane::maxPayloadBytes / F::outputWordBytes));
        for (const auto& taken : waiting) {
            const tolvane::PacketBuffer& packet = *taken;
            if (packet.format() != tolvane::PktFmt::raw) continue;
            // The length the header states, within the bytes the packet holds.
            const std::size_t length = std::min<std::size_t>(
                (packet.header & 0xFF) + 1, std::min<std::uint64_t>(packet.count, tolvane::maxPayloadBytes));
            std::size_t words = length / F::outputWordBytes;
            const std::size_t rest = length % F::outputWordBytes;
            if (rest >= F::outputWordMinBytes) ++words;
            else if (rest != 0) shortWords_.fetch_add(1, std::memory_order_relaxed);
            const std::size_t base = events.size();
            events.resize(base + words);
            for (std::size_t i = 0; i < words; ++i) {
                OutputEvent& out = events[base + i];
                F::decode(wordAt(packet, i, length), out);
                replies_.resolve(out);
            }
        }
        return events;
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
    std::atomic<std::uint64_t> shortWords_{0};
    // Held for the whole of write, read and the reply operations: the worker, direct
    // callers and remote calls reach the reply state at once.
    mutable std::mutex mutex_;
    Replies replies_;
};

} // namespace chip
