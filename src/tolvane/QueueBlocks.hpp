#pragma once
// The storage of the link's packet queues: their deques' blocks live in slabs of the packet
// pool's own (PacketSlabs.hpp), apart from the program's heap, and go back to the system once
// a queue that held a backlog has drained. In the heap, the blocks of a stopped link's full
// outgoing queue (2 MiB) stayed with the allocator when it drained, free but resident.
#include <cstddef>
#include <deque>
#include <memory>

namespace tolvane {

// A deque's block: 512 bytes in libstdc++ for elements up to that size.
inline constexpr std::size_t queueBlockBytes = 512;

namespace detail {
// A block's room, and its room back (Tolvane.cpp, under the pool's lock).
void* takeQueueBlock();
void giveQueueBlock(void* block) noexcept;
} // namespace detail

// Blocks of queueBlockBytes from the slabs; anything else (a deque's map of its blocks) from
// the heap.
template <class T>
struct QueueAllocator {
    using value_type = T;

    QueueAllocator() = default;
    template <class U>
    QueueAllocator(const QueueAllocator<U>&) noexcept // NOLINT(google-explicit-constructor): rebinding
    {
    }

    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) == queueBlockBytes && alignof(T) <= 64) return static_cast<T*>(detail::takeQueueBlock());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) == queueBlockBytes && alignof(T) <= 64) detail::giveQueueBlock(p);
        else std::allocator<T>().deallocate(p, n);
    }
    friend bool operator==(const QueueAllocator&, const QueueAllocator&) { return true; }
};

template <class T>
using QueueDeque = std::deque<T, QueueAllocator<T>>;

} // namespace tolvane
