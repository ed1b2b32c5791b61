#pragma once
// The board link of one board over its TolvaneEndpoint. On its own thread (or one
// step at a time) it reads blocks from the board, reassembles the packets in them,
// including packets that straddle blocks and reads, hands each to the board's
// PacketDispatcher, and writes queued outgoing packets back in blocks, never more
// words than the FPGA last said it can accept (the write credit).
//
// A read goes into a block of the link's own (ReadBlocks.hpp): the packets whole inside
// one of its link blocks that go to a streaming module's inbox (ReceivedQueue) go as views
// of it, so their bytes are never copied; the others are copied into buffers of the pool,
// and so are all packets while the link's views hold as much as it lets them
// (ReadBlockRing::maxViewedBytes), and those of a read that brought less than half of
// what it asked for (a board with little to send): a view holds its whole block.
//
// Blocks from the board: word 0 is the credit, words 1-255 hold packets back to back;
// a zero word where a header is expected ends the block, and a packet that does not
// fit continues at word 1 of the next block. Blocks to the board: packets back to
// back from word 0, zero-filled to a whole block, at most 16 blocks a write.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "tolvane/PacketDispatcher.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReadBlocks.hpp"
#include "tolvane/TolvaneEndpoint.hpp"

namespace tolvane {

// What the link has done since it was made; every figure only grows.
struct LinkStatistics {
    std::uint64_t reads = 0;
    std::uint64_t failedReads = 0;       // the endpoint reported a failure or a lying byte count
    std::uint64_t blocksReceived = 0;    // whole blocks parsed
    std::uint64_t packetsReceived = 0;   // complete packets a module took
    std::uint64_t packetsDropped = 0;    // complete packets no module takes (module id, format, no handler)
    std::uint64_t bytesDropped = 0;      // their payload bytes
    std::uint64_t incompletePackets = 0; // packets cut off by a short or failed read, dropped unread
    std::uint64_t incompleteBytes = 0;   // their payload bytes, as their headers stated them
    std::uint64_t partialBlocks = 0;     // trailing pieces of a block, ignored
    std::uint64_t creditsClamped = 0;    // credit words beyond the most blocks a write carries, taken as that
    std::uint64_t writes = 0;
    std::uint64_t failedWrites = 0;      // failed, or the board took fewer bytes than sent
    std::uint64_t packetsSent = 0;       // in writes that completed
    std::uint64_t packetsLost = 0;       // in writes that did not, or given up unsent: never sent again
    std::uint64_t bytesSent = 0;         // in writes that completed
    std::uint64_t outgoingDropped = 0;   // empty or overfull packets taken off the outgoing queue unsent

    LinkStatistics& operator+=(const LinkStatistics& other);
    bool operator==(const LinkStatistics&) const = default;
};

// How many blocks one read brings and one write may carry. Boards whose transport
// moves more per transfer (the Opal Kelly pipes) give their own.
struct LinkGeometry {
    std::size_t readBlocks = 8;
    std::size_t maxWriteBlocks = 16;
};

class TolvaneReaderWriter {
public:
    // The FX3 boards' geometry, the default.
    static constexpr std::size_t readBlocks = 8;
    static constexpr std::size_t maxWriteBlocks = 16;
    static constexpr std::uint32_t maxCreditWords = maxWriteBlocks * blockWords;
    static constexpr std::chrono::milliseconds defaultTransferTimeout{2000};
    // The most blocks a geometry may give either figure.
    static constexpr std::size_t maxGeometryBlocks = 1024;

    // The endpoint and the hub's queues must outlive the reader/writer. Throws
    // std::invalid_argument for a geometry of 0 blocks or more than maxGeometryBlocks.
    TolvaneReaderWriter(TolvaneEndpoint& endpoint, PacketQueue& outgoing, PacketQueue& incoming,
                        LinkGeometry geometry = {});
    TolvaneReaderWriter(const TolvaneReaderWriter&) = delete;
    TolvaneReaderWriter& operator=(const TolvaneReaderWriter&) = delete;
    ~TolvaneReaderWriter();

    // Starts the link thread unless it runs.
    void start();
    // Ends the link thread and waits for it: at most one transfer time-out, less when
    // the endpoint cancels its transfers.
    void stop();
    bool isRunning() const { return running_.load(); }

    // One read/write cycle on the calling thread: read 8 blocks, parse them, then write
    // what the credit allows. Cycles never overlap: a call made while the thread runs
    // takes its turn between the thread's cycles.
    void singleShotReadWrite();
    // Parses whole blocks of bytes that arrived from the board; a trailing piece of a
    // block is ignored.
    void processReadBlocks(std::span<const std::uint8_t> bytes);
    // Writes queued packets within the credit.
    void write();
    // Drops the packet still waiting for the rest of its words, for a transport that
    // knows they were lost (a read that failed after moving data). Answers whether
    // there was one.
    bool discardIncompletePacket();

    // The dispatcher that the board registers its handlers on. A null dispatcher sends
    // packets to the incoming queue instead.
    std::shared_ptr<PacketDispatcher> getPacketDispatcher() const;
    // False, and nothing changes, while the thread runs.
    bool setPacketDispatcher(std::shared_ptr<PacketDispatcher> dispatcher);

    void setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeout_.store(timeout.count()); }
    std::chrono::milliseconds transferTimeout() const { return std::chrono::milliseconds(transferTimeout_.load()); }

    std::uint32_t writeCredit() const;
    LinkStatistics statistics() const;

private:
    void threadReadWrite();
    // Read, parse, write. False when the read failed.
    bool cycle();
    bool readAndProcess();
    // The packets of whole blocks; those a streaming inbox takes go as views of `block`
    // when it holds the bytes (counted in views_), else they are copied.
    void processBlocks(std::span<const std::uint8_t> bytes, ReadBlock* block = nullptr);
    void writeQueued();
    std::size_t copyToCurrentPacket(const std::uint8_t* words, std::size_t n);
    void dispatchCurrentPacket(const PacketDispatcher::Batch* dispatch);
    void deliver(PacketBufferPtr packet, const PacketDispatcher::Batch* dispatch);
    void dropIncompletePacket();
    PacketBufferPtr takeBuffer()
    {
        if (spareBuffers_.empty()) refillBuffers();
        PacketBufferPtr packet = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
        return packet;
    }
    void refillBuffers();
    void takeCredit(std::uint32_t word);
    void addStatistics(const LinkStatistics& delta);
    void noteReadOutcome(bool failed);
    void noteWriteOutcome(bool failed, std::size_t bytes, const TransferResult& result);

    TolvaneEndpoint& endpoint_;
    const LinkGeometry geometry_;
    const std::uint32_t creditLimit_;
    PacketQueue& outgoing_;
    PacketQueue& incoming_;

    mutable std::mutex dispatchMutex_; // held while packets are dispatched and while the dispatcher changes
    std::shared_ptr<PacketDispatcher> dispatcher_;
    PacketDispatcher::Staging staging_; // each read's dispatch batch gathers its packets here (under dispatchMutex_)

    // Reassembly and credit: touched only inside a cycle, under cycleMutex_.
    std::mutex cycleMutex_;
    PacketBufferPtr currentPacket_;
    std::size_t cursor_ = 0;       // words of the current packet copied so far
    std::uint32_t pendingWords_ = 0; // words of it still to come from the next block
    std::atomic<std::uint32_t> writeCredit_{0};
    LinkStatistics cycleStatistics_;
    std::vector<PacketBufferPtr> spareBuffers_; // taken from the pool a few dozen at a time
    ReadBlockRing readBlocks_;                  // what reads go into
    std::uint32_t views_ = 0;                   // of the block being parsed
    std::vector<std::uint32_t> writeBuffer_;
    std::uint64_t readFailureStreak_ = 0;
    std::uint64_t writeFailureStreak_ = 0;

    mutable std::mutex statisticsMutex_;
    LinkStatistics statistics_;

    std::atomic<std::int64_t> transferTimeout_{defaultTransferTimeout.count()};

    std::mutex controlMutex_; // start and stop
    std::atomic<bool> running_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseSignal_;
    bool threadDone_ = true;
    std::thread thread_;
};

} // namespace tolvane

KESTRUM_MEMBERS(tolvane::LinkStatistics, "tolvane::LinkStatistics",
                (KESTRUM_MEMBER(reads), KESTRUM_MEMBER(failedReads), KESTRUM_MEMBER(blocksReceived),
                 KESTRUM_MEMBER(packetsReceived), KESTRUM_MEMBER(packetsDropped), KESTRUM_MEMBER(incompletePackets),
                 KESTRUM_MEMBER(partialBlocks), KESTRUM_MEMBER(creditsClamped), KESTRUM_MEMBER(writes),
                 KESTRUM_MEMBER(failedWrites), KESTRUM_MEMBER(packetsSent), KESTRUM_MEMBER(packetsLost),
                 KESTRUM_MEMBER(bytesSent), KESTRUM_MEMBER(outgoingDropped), KESTRUM_MEMBER(bytesDropped),
                 KESTRUM_MEMBER(incompleteBytes)),
                (kestrum::Constructor<>{}));

// Reached from Python only as a board's child proxy: its statistics.
KESTRUM_MEMBERS(tolvane::TolvaneReaderWriter, "tolvane::TolvaneReaderWriter", (), ());
KESTRUM_FUNCTIONS(tolvane::TolvaneReaderWriter,
                  KESTRUM_FUNCTION(statistics)
                      .documented("What the link sent, lost and failed to write, as a LinkStatistics record."));
