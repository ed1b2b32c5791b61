#pragma once
// A board's link hub: its outgoing queue (everything the host sends to the FPGA), its
// incoming queue and a table routing incoming packets to module queues. The static
// operations are the process-wide packet pool every board takes buffers from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"

namespace tolvane {

class Tolvane {
public:
    static constexpr std::size_t MaxModules = 49;
    // Spent buffers the pool keeps for reuse (about 1 MiB): what a backlog left past them goes
    // back to the system with its slabs once it has drained. The streaming modules' packets
    // are views of the link's reads, not buffers of the pool.
    static constexpr std::uint32_t maxPooledBuffers = 4096;

    Tolvane() = default;
    // The hub of that board: its queues report of it (PacketQueue::board).
    explicit Tolvane(kestrum::BoardKey board)
    {
        outgoing_.setBoard(board);
        incoming_.setBoard(board);
    }
    Tolvane(const Tolvane&) = delete;
    Tolvane& operator=(const Tolvane&) = delete;

    // ---- The pool ----
    // A buffer with count 0: the one returned last, else a new zeroed one. A reused
    // buffer keeps its old header and payload bytes; producers set the header and
    // prepToSend zeroes the padding. Buffers are emptied here, as they are taken, and
    // not as they are given back: the consumer that gives one back only read it.
    static PacketBufferPtr getEmptyPacketBuffer();
    // n buffers appended to out, taken under one hold of the pool's lock: for the link,
    // which fills buffers at block rate and sets each one's count as it fills it (a
    // reused buffer keeps the count of its last use until then).
    static void getEmptyPacketBuffers(std::vector<PacketBufferPtr>& out, std::size_t n);
    // An empty buffer with its header set; std::out_of_range "Bad target ID" for a
    // module id above 63 (no buffer is taken then).
    static PacketBufferPtr getRawPacketBuffer(std::uint8_t moduleId, HdrExtFmt ext, PktFmt fmt);
    // A finished extended packet of code 0 carrying the 16-bit action.
    static PacketBufferPtr getActionPacketBuffer(std::uint8_t moduleId, std::uint16_t action);
    // Gives the buffer back (as letting the pointer go does). Never throws.
    static void putPacketBuffer(PacketBufferPtr packet) noexcept;
    // Gives back every buffer of the range under few holds of the pool's lock, leaving
    // the pointers empty: for a consumer that drains a whole queue at once.
    template <class It>
    static void putPacketBuffers(It first, It last) noexcept
    {
        constexpr std::size_t group = 256;
        PacketBuffer* raw[group];
        std::size_t n = 0;
        for (; first != last; ++first) {
            if (PacketBuffer* packet = first->release()) raw[n++] = packet;
            if (n == group) {
                detail::returnToPool(raw, n);
                n = 0;
            }
        }
        if (n != 0) detail::returnToPool(raw, n);
    }
    // Buffers allocated and not freed (in use or pooled), and buffers in the pool.
    static void getBufferPoolStats(std::uint32_t& inCirculation, std::uint32_t& pooled);

    // ---- The hub ----
    // Finishes the packet and queues it for the writer.
    void sendPacket(PacketBufferPtr packet);
    // Routes packets of moduleId from the incoming queue to the queue, replacing an
    // earlier entry. Boards fill the table while they are built, before any link
    // thread runs. std::out_of_range for an id beyond the table.
    void setDispatchEntry(int moduleId, PacketQueue& queue);
    void removeDispatchEntry(int moduleId);
    // Moves every incoming packet to its module's queue; packets of modules without an
    // entry go back to the pool. Answers how many were routed.
    std::uint32_t dispatchPackets();

    PacketQueue& outgoingQueue() { return outgoing_; }
    PacketQueue& incomingQueue() { return incoming_; }

    // What the hub's own queues hold at most: past it, packets are dropped and counted
    // (outgoingQueue().dropped(), incomingQueue().dropped()) instead of piling up while
    // the link is stopped or nothing dispatches. A producer whose packet is dropped
    // hears of it (ModuleChannel and the delivery check raise).
    static constexpr std::size_t outgoingBound = 262144; // about 70 MiB of packets
    static constexpr std::size_t incomingBound = Inbox::defaultBound;

private:
    static std::size_t checkedModule(int moduleId);

    PacketQueue outgoing_{outgoingBound};
    PacketQueue incoming_{incomingBound};
    std::array<PacketQueue*, MaxModules> dispatchTable_{};
};

} // namespace tolvane
