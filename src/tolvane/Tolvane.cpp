#include "tolvane/Tolvane.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "process/Epoch.hpp"
#include "tolvane/PacketSlabs.hpp"
#include "tolvane/QueueBlocks.hpp"

namespace tolvane {

namespace {

struct Pool {
    // A plain mutex: taken for every packet on the link's hot path, where a
    // reader/writer lock costs twice as much, and the statistics are read rarely.
    std::mutex bufferPoolMutex;
    std::vector<PacketBuffer*> bufferPool; // last in, first out
    std::uint32_t packetsInCirculation = 0;
    // Where buffers are allocated and freed: what the pool does not keep goes back to the
    // system once its slab is empty, not into the program's heap.
    PacketSlabs slabs;
    // The packet queues' blocks, the same way.
    PacketSlabs queueBlocks{queueBlockBytes};

    // Under the lock: room for a new buffer, counted.
    void* allocate()
    {
        void* room = slabs.take();
        ++packetsInCirculation;
        return room;
    }
    // Under the lock: the buffer destroyed and its room given back, uncounted; the slab to
    // unmap once the lock is let go, or null.
    void* free(PacketBuffer* packet) noexcept
    {
        packet->~PacketBuffer();
        --packetsInCirculation;
        return slabs.give(packet);
    }
};

// Whether this thread holds the pool's lock, and whether it took the lock for a fork it makes.
thread_local constinit bool holdsPool = false;
thread_local constinit bool heldForFork = false;

Pool& pool();

// No thread of the parent holds the lock at a fork, so the pool comes to a child whole, for the
// boards the child opens of its own. Its holders let go within moments; a handler of a signal
// that this thread took while it held the lock (and that forks) finds it its own already.
void holdPoolForFork()
{
    if (holdsPool) return;
    pool().bufferPoolMutex.lock();
    heldForFork = true;
}

void releasePoolAfterFork()
{
    if (!heldForFork) return;
    heldForFork = false;
    pool().bufferPoolMutex.unlock();
}

// Never destroyed: packets may be let go by static objects after the end of main.
Pool& pool()
{
    static Pool* const instance = [] {
        auto* made = new Pool;
        process::holdAcrossForks(holdPoolForFork, releasePoolAfterFork);
        return made;
    }();
    return *instance;
}

// Made as the library loads, before any thread can fork: a fork while a thread made it would
// leave its making unfinished in the child, whose first packet would wait for it for good.
[[maybe_unused]] const bool poolAtLoad = (pool(), true);

// The pool's lock, held by this thread while it lives.
class PoolLock {
public:
    explicit PoolLock(Pool& p) : mutex_(p.bufferPoolMutex)
    {
        mutex_.lock();
        holdsPool = true;
    }
    ~PoolLock()
    {
        holdsPool = false;
        mutex_.unlock();
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    std::mutex& mutex_;
};

void checkTarget(std::uint8_t moduleId)
{
    if (moduleId > maxModuleId) throw std::out_of_range("Bad target ID");
}

} // namespace

namespace detail {
// A buffer given back is not written to: its lines stay where its consumer read them, and
// the thread that takes it next, which fills it, sets its count there.
void returnToPool(PacketBuffer* packet) noexcept
{
    if (!packet) return;
    Pool& p = pool();
    void* emptied = nullptr;
    {
        PoolLock lock(p);
        if (p.bufferPool.size() < Tolvane::maxPooledBuffers) {
            try {
                p.bufferPool.push_back(packet);
                return;
            } catch (...) {
                // No memory to keep it: free it instead.
            }
        }
        emptied = p.free(packet);
    }
    PacketSlabs::unmap(emptied);
}

void returnToPool(PacketBuffer* const* packets, std::size_t n) noexcept
{
    std::size_t kept = 0;
    Pool& p = pool();
    // A group is at most a few slabs' worth; slabs emptied past that are unmapped under the lock.
    constexpr std::size_t heldBack = 8;
    void* emptied[heldBack];
    std::size_t empties = 0;
    {
        PoolLock lock(p);
        const std::size_t room = Tolvane::maxPooledBuffers - std::min<std::size_t>(p.bufferPool.size(), Tolvane::maxPooledBuffers);
        for (; kept < n && kept < room; ++kept) {
            try {
                p.bufferPool.push_back(packets[kept]);
            } catch (...) {
                break; // no memory to keep the rest: they are freed
            }
        }
        for (std::size_t i = kept; i < n; ++i) {
            if (void* slab = p.free(packets[i])) {
                if (empties < heldBack) emptied[empties++] = slab;
                else PacketSlabs::unmap(slab);
            }
        }
    }
    for (std::size_t i = 0; i < empties; ++i) PacketSlabs::unmap(emptied[i]);
}
void* takeQueueBlock()
{
    Pool& p = pool();
    PoolLock lock(p);
    return p.queueBlocks.take();
}

void giveQueueBlock(void* block) noexcept
{
    if (!block) return;
    Pool& p = pool();
    void* emptied = nullptr;
    {
        PoolLock lock(p);
        emptied = p.queueBlocks.give(block);
    }
    PacketSlabs::unmap(emptied);
}
} // namespace detail

PacketBufferPtr Tolvane::getEmptyPacketBuffer()
{
    Pool& p = pool();
    PacketBuffer* packet = nullptr;
    void* room = nullptr;
    {
        PoolLock lock(p);
        if (!p.bufferPool.empty()) {
            packet = p.bufferPool.back();
            p.bufferPool.pop_back();
        } else {
            room = p.allocate(); // std::bad_alloc: nothing taken, nothing counted
        }
    }
    if (packet) {
        packet->count = 0;
        return PacketBufferPtr(packet);
    }
    return PacketBufferPtr(new (room) PacketBuffer{}); // zeroed, as a new buffer is
}

void Tolvane::getEmptyPacketBuffers(std::vector<PacketBufferPtr>& out, std::size_t n)
{
    out.reserve(out.size() + n);
    Pool& p = pool();
    std::size_t missing = n;
    {
        PoolLock lock(p);
        for (; missing > 0 && !p.bufferPool.empty(); --missing) {
            out.emplace_back(p.bufferPool.back());
            p.bufferPool.pop_back();
        }
    }
    for (; missing > 0; --missing) out.push_back(getEmptyPacketBuffer());
}

PacketBufferPtr Tolvane::getRawPacketBuffer(std::uint8_t moduleId, HdrExtFmt ext, PktFmt fmt)
{
    checkTarget(moduleId);
    PacketBufferPtr packet = getEmptyPacketBuffer();
    packet->setHeader(moduleId, ext, fmt);
    return packet;
}

PacketBufferPtr Tolvane::getActionPacketBuffer(std::uint8_t moduleId, std::uint16_t action)
{
    PacketBufferPtr packet = getRawPacketBuffer(moduleId, HdrExtFmt::action, PktFmt::extended);
    packet->push_back(action, 2);
    packet->prepToSend();
    return packet;
}

void Tolvane::putPacketBuffer(PacketBufferPtr packet) noexcept { packet.reset(); }

void Tolvane::getBufferPoolStats(std::uint32_t& inCirculation, std::uint32_t& pooled)
{
    Pool& p = pool();
    PoolLock lock(p);
    inCirculation = p.packetsInCirculation;
    pooled = static_cast<std::uint32_t>(p.bufferPool.size());
}

std::size_t Tolvane::checkedModule(int moduleId)
{
    if (moduleId < 0 || moduleId >= static_cast<int>(MaxModules))
        throw std::out_of_range("moduleId is out of range. Module id " + std::to_string(moduleId) + ", table of " +
                                std::to_string(MaxModules) + " modules");
    return static_cast<std::size_t>(moduleId);
}

void Tolvane::sendPacket(PacketBufferPtr packet)
{
    if (!packet) return;
    packet->prepToSend();
    outgoing_.enqueue(std::move(packet));
}

void Tolvane::setDispatchEntry(int moduleId, PacketQueue& queue) { dispatchTable_[checkedModule(moduleId)] = &queue; }

void Tolvane::removeDispatchEntry(int moduleId) { dispatchTable_[checkedModule(moduleId)] = nullptr; }

std::uint32_t Tolvane::dispatchPackets()
{
    std::uint32_t routed = 0;
    while (auto packet = incoming_.dequeue()) {
        const std::uint8_t moduleId = (*packet)->moduleId();
        PacketQueue* queue = moduleId < MaxModules ? dispatchTable_[moduleId] : nullptr;
        if (!queue) continue; // let go: back to the pool
        queue->enqueue(std::move(*packet));
        ++routed;
    }
    return routed;
}

} // namespace tolvane
