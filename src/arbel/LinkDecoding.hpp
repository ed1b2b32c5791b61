#pragma once
// What the host keeps of the arbel module's traffic to make sense of the chip's
// answers: the commands waiting for replies, the memory readout ranges being walked,
// the version a communication check waits for; and the rules by which words read from
// the chip's memories become events.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <optional>
#include <vector>

#include "arbel/Event.hpp"
#include "arbel/Spi.hpp"
#include "arbel/Translation.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/ReceivedPacket.hpp"

namespace arbel::detail {

// The data of a memory word read at `address`: sign-extended from 8 bits in the weight
// memories, from 16 bits in the signed state and threshold memories, otherwise the low
// 16 bits.
std::int32_t memoryWordData(std::uint32_t address, std::uint32_t word);
// A word read at `address`: a neuron state in the four state memories, a memory value elsewhere.
event::OutputEvent neuronStateEvent(std::uint32_t address, std::uint32_t word);

// Walks the readout ranges in order as the board sends their words, each range in as
// many packets as it needs. A range is complete when its words are; words a packet
// carries past its range's end are dropped and counted, and the walk moves to the next
// range at the end of the packet that completed one.
class MemoryReadoutDecoder {
public:
    explicit MemoryReadoutDecoder(std::vector<MemoryRange> ranges) : ranges_(std::move(ranges)) {}

    // Decodes the words of a memory readout packet of `length` payload bytes; a packet
    // without ranges to walk is dropped (answers false).
    bool appendDecodedEvents(const tolvane::PacketView& packet, std::size_t length,
                             std::vector<event::OutputEvent>& out);
    bool appendDecodedEvents(const tolvane::PacketView& packet, std::vector<event::OutputEvent>& out);

    const std::vector<MemoryRange>& ranges() const { return ranges_; }
    std::int32_t rangeIndex() const { return rangeIndex_; }
    std::uint32_t wordOffset() const { return wordOffset_; }
    std::uint64_t overrunWords() const { return overrunWords_; }

private:
    std::vector<MemoryRange> ranges_;
    std::int32_t rangeIndex_ = 0;
    std::uint32_t wordOffset_ = 0;
    std::uint64_t overrunWords_ = 0;
};

// A command sent and waiting for its reply: what the reply must echo, and how many words
// it brings.
struct PendingCommand {
    LinkType type = LinkType::Command;
    SpiCommand::Mode mode = SpiCommand::Mode::Read;
    std::uint32_t startAddress = 0;
    std::uint32_t words = 0;
};

// What the module counted of the chip's traffic that it could not take as it came.
struct LinkStatistics {
    std::uint64_t shortReplies = 0;      // replies with fewer words than their command asked for
    std::uint64_t shortFrames = 0;       // packets too short for their fixed fields
    std::uint64_t unmatchedReplies = 0;  // replies no pending command matched
    std::uint64_t droppedPending = 0;    // pending commands passed over by a later reply, or past the bound
    std::uint64_t overrunWords = 0;      // memory readout words past their range's end
    std::uint64_t unexpectedPackets = 0; // link packets of no known type, readouts without ranges, stray checks
    std::uint64_t keptEventsDropped = 0; // events a check decoded that no read took before the bound
};

// The module's reply state: under the module's lock for every use.
class LinkState {
public:
    // Commands waiting at most: past this the oldest are let go, counted.
    static constexpr std::size_t maxPending = 65536;

    void record(const SpiCommand& command, LinkType type);
    // Forgets the newest record (its packet did not go out).
    void unrecordLast() { pending_.pop_back(); }
    std::size_t pendingCount() const { return pending_.size(); }
    const std::deque<PendingCommand>& pending() const { return pending_; }

    void setReadoutRanges(std::vector<MemoryRange> ranges) { decoder_.emplace(std::move(ranges)); }
    const std::optional<MemoryReadoutDecoder>& decoder() const { return decoder_; }

    // A fresh promise for the next communication check reply, replacing any old one.
    std::future<event::Version> expectVersion();
    void forgetVersion() { versionPromise_.reset(); }

    // Decodes one SPI link packet of `length` payload bytes.
    void decodeLinkPacket(const tolvane::PacketView& packet, std::size_t length,
                          std::vector<event::OutputEvent>& out);

    LinkStatistics statistics() const;
    void countKeptEventsDropped(std::uint64_t n) { statistics_.keptEventsDropped += n; }

    // The generic reply hooks: the module's replies are paired by whole packets.
    template <class Events>
    void note(const Events&)
    {
    }
    template <class Event>
    void resolve(Event&)
    {
    }

private:
    void decodeReply(const tolvane::PacketView& packet, std::size_t length, LinkType type,
                     std::vector<event::OutputEvent>& out);

    std::deque<PendingCommand> pending_;
    std::optional<MemoryReadoutDecoder> decoder_;
    std::optional<std::promise<event::Version>> versionPromise_;
    bool versionAnswered_ = false;
    LinkStatistics statistics_;
};

} // namespace arbel::detail
