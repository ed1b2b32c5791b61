#include "tolvane/PacketSlabs.hpp"

#include <new>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_HEAP_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_HEAP_BUFFERS 1
#endif
#endif
#if !defined(TOLVANE_HEAP_BUFFERS) && !defined(__unix__)
#define TOLVANE_HEAP_BUFFERS 1
#endif

#if !defined(TOLVANE_HEAP_BUFFERS)
#include <sys/mman.h>
#endif

namespace tolvane {

namespace {
constexpr std::size_t alignUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
} // namespace

// A slab's record at its start, then its rooms. Slots from `fresh` on were never handed
// out: a new slab's pages are touched only as its rooms are first taken.
struct PacketSlabs::Slab {
    Slab* previous = nullptr;
    Slab* next = nullptr;
    std::uint32_t used = 0;     // rooms handed out and not back
    std::uint32_t fresh = 0;    // slots handed out at least once
    std::uint32_t returned = 0; // slots back, on the stack below
    std::uint32_t roomBytes = 0;
    std::uint32_t capacity = 0;
    bool isOpen = false;

    // Behind the record: the slots back, the latest last; then the rooms, from a cache line on.
    std::uint16_t* back();
    unsigned char* slots();
    bool hasRoom() const;
};

namespace {
constexpr std::size_t recordBytes(std::size_t slots)
{
    return alignUp(sizeof(PacketSlabs::Slab) + slots * sizeof(std::uint16_t), 64);
}
constexpr std::size_t slotsThatFit(std::size_t roomBytes)
{
    std::size_t slots = PacketSlabs::slabBytes / roomBytes;
    while (recordBytes(slots) + slots * roomBytes > PacketSlabs::slabBytes) --slots;
    return slots;
}
static_assert(slotsThatFit(sizeof(PacketBuffer)) <= 65536, "a slot's index is 16 bits");
} // namespace

std::uint16_t* PacketSlabs::Slab::back()
{
    return reinterpret_cast<std::uint16_t*>(reinterpret_cast<unsigned char*>(this) + sizeof(Slab));
}
unsigned char* PacketSlabs::Slab::slots() { return reinterpret_cast<unsigned char*>(this) + recordBytes(capacity); }
bool PacketSlabs::Slab::hasRoom() const { return returned != 0 || fresh < capacity; }

PacketSlabs::PacketSlabs(std::size_t roomBytes) : roomBytes_(roomBytes), capacity_(slotsThatFit(roomBytes))
{
    if (roomBytes < 16 || capacity_ == 0 || capacity_ > 65536)
        throw std::invalid_argument("slab rooms of " + std::to_string(roomBytes) + " bytes");
}

std::size_t PacketSlabs::buffersPerSlab() { return slotsThatFit(sizeof(PacketBuffer)); }

#if defined(TOLVANE_HEAP_BUFFERS)

bool PacketSlabs::mapped() { return false; }
PacketSlabs::~PacketSlabs() = default;
void* PacketSlabs::take() { return ::operator new(roomBytes_); }
void* PacketSlabs::give(void* room) noexcept
{
    ::operator delete(room);
    return nullptr;
}
void PacketSlabs::unmap(void*) noexcept {}
void PacketSlabs::open(Slab*) noexcept {}
void PacketSlabs::close(Slab*) noexcept {}

#else

bool PacketSlabs::mapped() { return true; }

PacketSlabs::~PacketSlabs()
{
    // Full slabs are on no list; only a pool with no buffer in use is destroyed (the tests').
    while (open_) {
        Slab* slab = open_;
        close(slab);
        unmap(slab);
    }
}

void PacketSlabs::open(Slab* slab) noexcept
{
    slab->isOpen = true;
    slab->previous = nullptr;
    slab->next = open_;
    if (open_) open_->previous = slab;
    open_ = slab;
}

void PacketSlabs::close(Slab* slab) noexcept
{
    slab->isOpen = false;
    if (slab->previous) slab->previous->next = slab->next;
    else open_ = slab->next;
    if (slab->next) slab->next->previous = slab->previous;
    slab->previous = slab->next = nullptr;
}

void* PacketSlabs::take()
{
    if (!open_) {
        // Aligned to its size, so that a buffer finds its slab from its own address: twice
        // the size is mapped and what lies around the aligned slab is let go at once.
        void* area = ::mmap(nullptr, 2 * slabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) throw std::bad_alloc();
        const auto begin = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = alignUp(begin, slabBytes);
        if (aligned != begin) ::munmap(area, aligned - begin);
        if (const std::uintptr_t after = begin + 2 * slabBytes - (aligned + slabBytes); after != 0)
            ::munmap(reinterpret_cast<void*>(aligned + slabBytes), after);
        Slab* made = new (reinterpret_cast<void*>(aligned)) Slab;
        made->roomBytes = static_cast<std::uint32_t>(roomBytes_);
        made->capacity = static_cast<std::uint32_t>(capacity_);
        open(made);
        ++slabs_;
    }
    Slab* slab = open_;
    const std::uint32_t slot = slab->returned != 0 ? slab->back()[--slab->returned] : slab->fresh++;
    ++slab->used;
    if (!slab->hasRoom()) close(slab);
    return slab->slots() + slot * roomBytes_;
}

void* PacketSlabs::give(void* room) noexcept
{
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(room) & ~(slabBytes - 1));
    const auto slot = static_cast<std::uint16_t>((static_cast<unsigned char*>(room) - slab->slots()) /
                                                 slab->roomBytes);
    slab->back()[slab->returned++] = slot;
    if (--slab->used == 0) {
        if (slab->isOpen) close(slab);
        --slabs_;
        return slab;
    }
    if (!slab->isOpen) open(slab);
    return nullptr;
}

void PacketSlabs::unmap(void* slab) noexcept
{
    if (slab) ::munmap(slab, slabBytes);
}

#endif

} // namespace tolvane
