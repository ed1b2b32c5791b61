#pragma once
// Where the pool's packet buffers live, and the blocks of the link's packet queues: slabs of the
// pool's own, each a mapping of 1 MiB apart from the program's heap, of rooms of one size. Once
// every room of a slab is freed (a backlog let go past what the pool keeps for reuse, a queue
// drained), the whole slab goes back to the system. Rooms of the program's heap would stay with
// its allocator when freed, resident wherever a block still in use sits beside them: a link
// stopped for a while and drained left its largest backlog held for good.
//
// Not synchronised: the pool's lock guards it. Where there is no mapping of our own to take
// (another system, or under AddressSanitizer, which checks heap blocks only), each room is a
// block of the heap, as it always was.
#include <cstddef>
#include <cstdint>

#include "tolvane/PacketBuffer.hpp"

namespace tolvane {

class PacketSlabs {
public:
    static constexpr std::size_t slabBytes = std::size_t{1} << 20;

    // Rooms of `roomBytes` each (16 bytes at least; std::invalid_argument otherwise).
    explicit PacketSlabs(std::size_t roomBytes = sizeof(PacketBuffer));
    PacketSlabs(const PacketSlabs&) = delete;
    PacketSlabs& operator=(const PacketSlabs&) = delete;
    // Unmaps every slab: only once no buffer of them is in use.
    ~PacketSlabs();

    // One room, nothing constructed in it: in the fullest slab that has room, else in a new
    // one. std::bad_alloc when no slab can be mapped.
    void* take();
    // A room whose object is destroyed already back to its slab. Answers the slab to let go of
    // (unmap) when that was its last room in use, else null: the caller unmaps it once it has
    // let go of its own lock.
    void* give(void* room) noexcept;
    static void unmap(void* slab) noexcept;

    // Slabs mapped now; rooms a slab holds (packet buffers, and of this size).
    std::size_t slabs() const { return slabs_; }
    static std::size_t buffersPerSlab();
    std::size_t roomsPerSlab() const { return capacity_; }
    // Whether rooms live in slabs here (false: each is a heap block).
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
    const std::size_t roomBytes_;
    const std::size_t capacity_;
};

} // namespace tolvane
