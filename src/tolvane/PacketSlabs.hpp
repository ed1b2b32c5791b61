#pragma once
// Where the pool's packet buffers live: slabs of the pool's own, each a mapping of 1 MiB apart
// from the program's heap. Once every buffer of a slab is freed (a backlog let go past what the
// pool keeps for reuse), the whole slab goes back to the system. Buffers of the program's heap
// would stay with its allocator when freed, resident wherever a block still in use sits beside
// them: a link stopped for a while and drained left its largest backlog held for good.
//
// Not synchronised: the pool's lock guards it. Where there is no mapping of our own to take
// (another system, or under AddressSanitizer, which checks heap blocks only), each buffer is a
// block of the heap, as it always was.
#include <cstddef>
#include <cstdint>

#include "tolvane/PacketBuffer.hpp"

namespace tolvane {

class PacketSlabs {
public:
    static constexpr std::size_t slabBytes = std::size_t{1} << 20;

    PacketSlabs() = default;
    PacketSlabs(const PacketSlabs&) = delete;
    PacketSlabs& operator=(const PacketSlabs&) = delete;
    // Unmaps every slab: only once no buffer of them is in use.
    ~PacketSlabs();

    // Room for one buffer, not constructed: in the fullest slab that has room, else in a new
    // one. std::bad_alloc when no slab can be mapped.
    void* take();
    // The room of a buffer destroyed already back to its slab. Answers the slab to let go of
    // (unmap) when that was its last buffer in use, else null: the caller unmaps it once it has
    // let go of its own lock.
    void* give(void* room) noexcept;
    static void unmap(void* slab) noexcept;

    // Slabs mapped now; buffers a slab holds.
    std::size_t slabs() const { return slabs_; }
    static std::size_t buffersPerSlab();
    // Whether buffers live in slabs here (false: each is a heap block).
    static bool mapped();

    // A slab's record, at its start (PacketSlabs.cpp).
    struct Slab;

private:
    void open(Slab* slab) noexcept;
    void close(Slab* slab) noexcept;

    // Slabs with room, the one taken from first at the head: a slab that gets a buffer back
    // goes there, so that emptier slabs are left to empty out.
    Slab* open_ = nullptr;
    std::size_t slabs_ = 0;
};

} // namespace tolvane
