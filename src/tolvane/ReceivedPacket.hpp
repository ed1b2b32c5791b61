#pragma once
// A packet from the board as the module that streams it holds it: a view of the block the
// link read it into (ReadBlocks.hpp), or, where it ran across link blocks or came some
// other way, a buffer of the pool. Either way its readers see a PacketView: the header,
// and the payload bytes where they lie.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/ReadBlocks.hpp"

namespace tolvane {

// A received packet's header and payload, valid while the packet is held.
struct PacketView {
    std::uint32_t header = 0;
    std::uint64_t count = 0; // payload bytes used
    const std::uint8_t* payload = nullptr;
    // Bytes at payload that may be read at all: a buffer's whole payload, the words a
    // view's packet takes in its block. Only the first `count` are the board's.
    std::size_t readable = 0;

    PacketView() = default;
    PacketView(std::uint32_t header, std::uint64_t count, const std::uint8_t* payload, std::size_t readable)
        : header(header), count(count), payload(payload), readable(readable)
    {
    }
    // A buffer of the pool as it is.
    PacketView(const PacketBuffer& packet) // NOLINT(google-explicit-constructor): a buffer is read as a view
        : header(packet.header), count(packet.count), payload(packet.payload.data()), readable(maxPayloadBytes)
    {
    }

    std::uint8_t moduleId() const { return static_cast<std::uint8_t>((header >> 8) & 0x3F); }
    PktFmt format() const { return static_cast<PktFmt>(header & formatMask); }
    HdrExtFmt extension() const { return static_cast<HdrExtFmt>(header >> 24); }
};

class ReceivedPacket {
public:
    ReceivedPacket() = default;
    // A buffer of the pool, received whole.
    ReceivedPacket(PacketBufferPtr packet) noexcept // NOLINT(google-explicit-constructor)
        : wire_(packet ? packet.release()->wire() : nullptr)
    {
    }
    // The packet whose header lies at `wire` in the block; the link counts it among the
    // block's views (ReadBlockRing::publish).
    static ReceivedPacket viewOf(ReadBlock& block, const std::uint8_t* wire) noexcept
    {
        ReceivedPacket packet;
        packet.wire_ = wire;
        packet.block_ = &block;
        return packet;
    }
    ReceivedPacket(ReceivedPacket&& other) noexcept
        : wire_(std::exchange(other.wire_, nullptr)), block_(std::exchange(other.block_, nullptr))
    {
    }
    ReceivedPacket& operator=(ReceivedPacket&& other) noexcept
    {
        if (this != &other) {
            reset();
            wire_ = std::exchange(other.wire_, nullptr);
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ReceivedPacket(const ReceivedPacket&) = delete;
    ReceivedPacket& operator=(const ReceivedPacket&) = delete;
    ~ReceivedPacket() { reset(); }

    // Lets go of the packet: its view, or its buffer back to the pool.
    void reset() noexcept
    {
        if (!wire_) return;
        if (block_) block_->release(1);
        else detail::returnToPool(buffer());
        wire_ = nullptr;
        block_ = nullptr;
    }

    explicit operator bool() const { return wire_ != nullptr; }
    std::uint32_t header() const
    {
        std::uint32_t word;
        std::memcpy(&word, wire_, sizeof word);
        return word;
    }
    // A view's payload is what its header states, which the link checked lies in the block.
    PacketView view() const
    {
        const std::uint32_t word = header();
        if (!block_) return *buffer();
        return {word, (word & 0xFF) + 1u, wire_ + 4, ((word & 0xFF) / 4 + 1) * 4};
    }
    // Where its bytes are, header first, for a reader that fetches them ahead.
    const std::uint8_t* wire() const { return wire_; }

private:
    template <class It>
    friend void releaseReceived(It first, It last) noexcept;

    PacketBuffer* buffer() const
    {
        return reinterpret_cast<PacketBuffer*>(const_cast<std::uint8_t*>(wire_) - offsetof(PacketBuffer, header));
    }

    const std::uint8_t* wire_ = nullptr;
    ReadBlock* block_ = nullptr; // null: a buffer of the pool
};

// Lets go of every packet of the range, leaving them empty: a run of views of one block
// in one step, buffers back to the pool in groups under few holds of its lock.
template <class It>
void releaseReceived(It first, It last) noexcept
{
    constexpr std::size_t group = 256;
    PacketBuffer* buffers[group];
    std::size_t n = 0;
    ReadBlock* block = nullptr;
    std::uint32_t views = 0;
    for (; first != last; ++first) {
        ReceivedPacket& packet = *first;
        if (!packet.wire_) continue;
        if (packet.block_) {
            if (packet.block_ != block) {
                if (block) block->release(views);
                block = packet.block_;
                views = 0;
            }
            ++views;
        } else {
            buffers[n++] = packet.buffer();
            if (n == group) {
                detail::returnToPool(buffers, n);
                n = 0;
            }
        }
        packet.wire_ = nullptr;
        packet.block_ = nullptr;
    }
    if (block) block->release(views);
    if (n != 0) detail::returnToPool(buffers, n);
}

} // namespace tolvane
