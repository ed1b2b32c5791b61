#pragma once
// The memory a link reads its transfers from the board into, and the packets that are
// views of it. A block is one transfer's worth; the packets that lie whole inside one of
// its 1 KiB link blocks are handed to the modules that stream (ReceivedQueue) as views of
// it, so that the bytes the board sent are written once, by the read, and read once, by
// the module's decoder on its own core: copied into pooled buffers on the link's thread,
// every line a packet filled was last held by the decoder's core. Only packets that run
// across link blocks are assembled into buffers of the pool.
//
// A block counts the views of it still held; the last one let go gives it back to the
// ring of its link, which keeps a few for the next reads (while a reader is behind, as many
// as views held at once since they last held none) and lets the rest go back to the system. The ring outlives its link for
// as long as views of its blocks are held.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tolvane {

class ReadBlockRing;
struct ReadBlockShared;
struct ReadBlockReturn;

class ReadBlock {
public:
    std::uint8_t* data() const { return data_; }
    // n views of the block let go, on any thread; the last gives the block back.
    void release(std::uint32_t n) noexcept;

private:
    friend class ReadBlockRing;
    friend struct ReadBlockReturn;
    ReadBlock() = default;

    std::uint8_t* data_ = nullptr;
    ReadBlockShared* shared_ = nullptr;
    ReadBlock* next_ = nullptr; // in the ring's list of blocks given back
    // Apart from the fields the link alone reads: views are let go on other cores.
    alignas(64) std::atomic<std::uint32_t> views_{0};
};

// One link's blocks. take and publish run on the link's thread, in its cycle; views are
// let go anywhere.
class ReadBlockRing {
public:
    // Blocks of `bytes` each.
    explicit ReadBlockRing(std::size_t bytes);
    ReadBlockRing(const ReadBlockRing&) = delete;
    ReadBlockRing& operator=(const ReadBlockRing&) = delete;
    // Blocks not viewed go at once; the others when their last view is let go.
    ~ReadBlockRing();

    // A block to read into: the latest given back, else a new one. std::bad_alloc when
    // none can be had.
    ReadBlock& take();
    // After the read's packets went out: `views` of them are views of the block (the
    // block goes back at once when none is, or when all were let go already).
    void publish(ReadBlock& block, std::uint32_t views) noexcept;
    // Whether a read may hand out views: false while the blocks its views hold come to
    // the most a link holds (maxViewedBytes), so a reader that stopped reading holds no
    // more of them than that; the packets are copied into the pool's buffers then.
    bool mayView() const;

    std::size_t blockBytes() const { return bytes_; }
    // Blocks that views hold now, and blocks mapped in all (held, kept and in hand).
    std::size_t viewedBlocks() const;
    std::size_t mappedBlocks() const;

    // What the blocks of a link's views hold at most, and what it keeps for its next reads.
    static constexpr std::size_t maxViewedBytes = std::size_t{32} << 20;
    // Room for the reads of a few of a reader's turns (a chip model's worker takes 32,768
    // events a turn, about 256 KiB of reads, and lets their blocks go together): kept for
    // 256 KiB, the link mapped blocks afresh as fast as it read, about as often as not.
    static constexpr std::size_t keptBytes = std::size_t{1} << 20;

private:
    // While a read counts its views, the block holds this many more: no view let go meanwhile
    // brings the count to 0.
    static constexpr std::uint32_t bias = std::uint32_t{1} << 30;

    ReadBlock* allocate();
    void hold(ReadBlock* block) noexcept;

    const std::size_t bytes_;
    ReadBlockShared* const shared_;
    // The link's own, the one to take next first.
    ReadBlock* inHand_ = nullptr;
    std::size_t held_ = 0;
    // The most blocks views held over the link's latest reads, a span of them at a time: a
    // reader that caught up but always holds the latest read never lets every view go, and
    // what a backlog needed would be kept for as long as the stream lasts.
    std::size_t spanReads_ = 0;
    std::size_t spanMost_ = 0;
};

} // namespace tolvane
