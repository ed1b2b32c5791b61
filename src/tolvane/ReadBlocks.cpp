#include "tolvane/ReadBlocks.hpp"

#include <algorithm>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_HEAP_BLOCKS 1
#endif
#endif
#if !defined(TOLVANE_HEAP_BLOCKS) && !defined(__unix__)
#define TOLVANE_HEAP_BLOCKS 1
#endif

#if !defined(TOLVANE_HEAP_BLOCKS)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tolvane {

// What a ring and its blocks share. Blocks come back on whatever thread lets go of their
// last view, so nothing here takes a lock: a process forked while another thread gave one
// back finds nothing held.
struct ReadBlockShared {
    ReadBlockShared(std::size_t bytes, std::size_t keep) : bytes(bytes), keep(keep) {}

    const std::size_t bytes;
    const std::size_t keep;
    // Blocks whose last view was let go, the latest first, for the link's next reads.
    std::atomic<ReadBlock*> given{nullptr};
    std::atomic<std::size_t> givenCount{0};
    // Blocks that views hold, and the most they held at once since they last held none.
    std::atomic<std::size_t> viewed{0};
    std::atomic<std::size_t> mostViewed{0};
    // Blocks mapped, and one for the ring while it lives: the last to go deletes this.
    std::atomic<std::size_t> alive{1};
    // The ring is gone: blocks given back from now on are unmapped.
    std::atomic<bool> closed{false};
};

namespace {

std::size_t mappedBytes(std::size_t bytes)
{
#if defined(TOLVANE_HEAP_BLOCKS)
    return bytes;
#else
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
#endif
}

std::uint8_t* mapData(std::size_t bytes)
{
#if defined(TOLVANE_HEAP_BLOCKS)
    return static_cast<std::uint8_t*>(::operator new(bytes));
#else
    // A mapping of its own: a block let go past what the ring keeps goes back to the system
    // whole, where a block of the heap would stay resident beside blocks still in use.
    void* area = ::mmap(nullptr, mappedBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(area);
#endif
}

void unmapData(std::uint8_t* data, std::size_t bytes) noexcept
{
#if defined(TOLVANE_HEAP_BLOCKS)
    (void)bytes;
    ::operator delete(data);
#else
    ::munmap(data, mappedBytes(bytes));
#endif
}

void letGo(ReadBlockShared* shared) noexcept
{
    if (shared->alive.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
}

} // namespace

// A block no view holds any more: kept for the link's next reads, or unmapped.
struct ReadBlockReturn {
    static void destroy(ReadBlock* block) noexcept
    {
        ReadBlockShared* const shared = block->shared_;
        unmapData(block->data_, shared->bytes);
        delete block;
        letGo(shared);
    }

    // Every block given back and not taken, unmapped.
    static void drain(ReadBlockShared* shared) noexcept
    {
        ReadBlock* block = shared->given.exchange(nullptr, std::memory_order_acq_rel);
        while (block) {
            ReadBlock* const next = block->next_;
            shared->givenCount.fetch_sub(1, std::memory_order_relaxed);
            destroy(block);
            block = next;
        }
    }

    // Blocks worth keeping for the link's next reads: a few, or, while a reader is behind
    // (views hold some), as many as views held at once since they last held none, for the
    // link reads on at that rate. Kept only as many as views held at the time, a reader
    // that let half of a deep inbox go had the rest unmapped, and the link mapped them
    // afresh as the inbox filled again: a mapping, an unmapping that stopped every core of
    // the process for its TLB, and the page faults of each block, at the link's rate.
    static std::size_t worthKeeping(const ReadBlockShared* shared)
    {
        return std::max({shared->keep, shared->viewed.load(std::memory_order_relaxed),
                         shared->mostViewed.load(std::memory_order_relaxed)});
    }

    // The reader let every view go: it caught up, and what the list holds past a few goes
    // back to the system, latest kept. Taken off whole and the few put back, so that
    // nothing is ever taken off the list one by one beside the link's own take.
    static void trim(ReadBlockShared* shared) noexcept
    {
        if (shared->givenCount.load(std::memory_order_relaxed) <= shared->keep) return;
        ReadBlock* block = shared->given.exchange(nullptr, std::memory_order_acq_rel);
        ReadBlock* const first = block;
        ReadBlock* last = nullptr;
        for (std::size_t n = 0; block && n < shared->keep; ++n) {
            last = block;
            block = block->next_;
        }
        if (last) last->next_ = nullptr;
        while (block) {
            ReadBlock* const next = block->next_;
            shared->givenCount.fetch_sub(1, std::memory_order_relaxed);
            destroy(block);
            block = next;
        }
        if (!first) return;
        ReadBlock* head = shared->given.load(std::memory_order_relaxed);
        do {
            last->next_ = head;
        } while (!shared->given.compare_exchange_weak(head, first, std::memory_order_seq_cst,
                                                      std::memory_order_relaxed));
    }

    static void giveBack(ReadBlock* block) noexcept
    {
        ReadBlockShared* const shared = block->shared_;
        const bool caughtUp = shared->viewed.fetch_sub(1, std::memory_order_relaxed) == 1;
        if (caughtUp) shared->mostViewed.store(0, std::memory_order_relaxed);
        // The last view let go goes on the list all the same: the trim keeps it, the latest.
        if (shared->closed.load(std::memory_order_seq_cst) ||
            (!caughtUp && shared->givenCount.load(std::memory_order_relaxed) >= worthKeeping(shared))) {
            destroy(block);
            return;
        }
        // Held while it looks whether the ring closed meanwhile: a ring that closed after
        // this block went on its list leaves the block to this thread.
        shared->alive.fetch_add(1, std::memory_order_relaxed);
        ReadBlock* head = shared->given.load(std::memory_order_relaxed);
        do {
            block->next_ = head;
        } while (!shared->given.compare_exchange_weak(head, block, std::memory_order_seq_cst,
                                                      std::memory_order_relaxed));
        shared->givenCount.fetch_add(1, std::memory_order_relaxed);
        if (caughtUp) trim(shared);
        if (shared->closed.load(std::memory_order_seq_cst)) drain(shared);
        letGo(shared);
    }
};

void ReadBlock::release(std::uint32_t n) noexcept
{
    if (n != 0 && views_.fetch_sub(n, std::memory_order_acq_rel) == n) ReadBlockReturn::giveBack(this);
}

ReadBlockRing::ReadBlockRing(std::size_t bytes)
    : bytes_(bytes), shared_(new ReadBlockShared(bytes, std::max<std::size_t>(2, keptBytes / std::max<std::size_t>(bytes, 1))))
{
}

ReadBlockRing::~ReadBlockRing()
{
    shared_->closed.store(true, std::memory_order_seq_cst);
    while (inHand_) {
        ReadBlock* const next = inHand_->next_;
        ReadBlockReturn::destroy(inHand_);
        inHand_ = next;
    }
    ReadBlockReturn::drain(shared_);
    letGo(shared_);
}

void ReadBlockRing::hold(ReadBlock* block) noexcept
{
    block->next_ = inHand_;
    inHand_ = block;
    ++held_;
}

ReadBlock* ReadBlockRing::allocate()
{
    std::uint8_t* data = mapData(bytes_);
    ReadBlock* block = nullptr;
    try {
        block = new ReadBlock;
    } catch (...) {
        unmapData(data, bytes_);
        throw;
    }
    block->data_ = data;
    block->shared_ = shared_;
    shared_->alive.fetch_add(1, std::memory_order_relaxed);
    return block;
}

ReadBlock& ReadBlockRing::take()
{
    if (const std::size_t kept = ReadBlockReturn::worthKeeping(shared_); held_ > kept) {
        // The reader caught up: what the link holds past what is worth keeping goes back,
        // the blocks it reads into next kept.
        ReadBlock* last = inHand_;
        for (std::size_t n = 1; n < kept; ++n) last = last->next_;
        ReadBlock* block = std::exchange(last->next_, nullptr);
        while (block) {
            ReadBlock* const next = block->next_;
            --held_;
            ReadBlockReturn::destroy(block);
            block = next;
        }
    }
    if (!inHand_) {
        // What views gave back since, the latest first; past what is worth keeping, unmapped.
        ReadBlock* block = shared_->given.exchange(nullptr, std::memory_order_acquire);
        const std::size_t kept = ReadBlockReturn::worthKeeping(shared_);
        ReadBlock* last = nullptr;
        while (block) {
            ReadBlock* const next = block->next_;
            shared_->givenCount.fetch_sub(1, std::memory_order_relaxed);
            if (held_ < kept) {
                // In the order given back, the latest to be taken first.
                block->next_ = nullptr;
                if (last) last->next_ = block;
                else inHand_ = block;
                last = block;
                ++held_;
            } else {
                ReadBlockReturn::destroy(block);
            }
            block = next;
        }
    } else if (held_ + shared_->givenCount.load(std::memory_order_relaxed) > ReadBlockReturn::worthKeeping(shared_)) {
        // A link whose reads are copied (a reader behind, a board with little to send) reads
        // into a block of its own over and over: what views gave back meanwhile would stay
        // mapped for as long as it does. Past what is worth keeping, unmapped; the rest goes
        // after the block in hand, which the link read into last.
        ReadBlock* block = shared_->given.exchange(nullptr, std::memory_order_acquire);
        const std::size_t kept = ReadBlockReturn::worthKeeping(shared_);
        while (block) {
            ReadBlock* const next = block->next_;
            shared_->givenCount.fetch_sub(1, std::memory_order_relaxed);
            if (held_ < kept) {
                block->next_ = inHand_->next_;
                inHand_->next_ = block;
                ++held_;
            } else {
                ReadBlockReturn::destroy(block);
            }
            block = next;
        }
    }
    ReadBlock* block = inHand_;
    if (block) {
        inHand_ = block->next_;
        --held_;
    } else {
        block = allocate();
    }
    block->views_.store(bias, std::memory_order_relaxed);
    return *block;
}

void ReadBlockRing::publish(ReadBlock& block, std::uint32_t views) noexcept
{
    bool back = views == 0;
    if (!back) {
        // Only this thread raises the most; a reader that let every view go meanwhile
        // lowers it, and at worst the link keeps a read's worth more for a while.
        const std::size_t viewed = shared_->viewed.fetch_add(1, std::memory_order_relaxed) + 1;
        spanMost_ = std::max(spanMost_, viewed);
        if (viewed > shared_->mostViewed.load(std::memory_order_relaxed))
            shared_->mostViewed.store(viewed, std::memory_order_relaxed);
        const std::uint32_t unused = bias - views;
        // Every view was let go already: the block is the link's again.
        if (block.views_.fetch_sub(unused, std::memory_order_acq_rel) == unused) {
            shared_->viewed.fetch_sub(1, std::memory_order_relaxed);
            back = true;
        }
    }
    // Once a span of reads passes, the most is what views held in it: a reader whose turns
    // come more often than that keeps what it lets go each turn, and one that caught up keeps
    // a few, though it never lets every view go.
    if (++spanReads_ >= shared_->keep) {
        shared_->mostViewed.store(std::max(spanMost_, shared_->viewed.load(std::memory_order_relaxed)),
                                  std::memory_order_relaxed);
        spanReads_ = 0;
        spanMost_ = 0;
    }
    if (!back) return;
    block.views_.store(0, std::memory_order_relaxed);
    // The link's next read goes where this one did, in lines its core holds.
    if (held_ < ReadBlockReturn::worthKeeping(shared_)) hold(&block);
    else ReadBlockReturn::destroy(&block);
}

bool ReadBlockRing::mayView() const { return viewedBlocks() * bytes_ < maxViewedBytes; }

std::size_t ReadBlockRing::viewedBlocks() const { return shared_->viewed.load(std::memory_order_relaxed); }

std::size_t ReadBlockRing::mappedBlocks() const { return shared_->alive.load(std::memory_order_relaxed) - 1; }

} // namespace tolvane
