#include "tolvane/Tolvane.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

struct Pool {
    // A plain mutex: taken for every packet on the link's hot path, where a
    // reader/writer lock costs twice as much, and the statistics are read rarely.
    std::mutex bufferPoolMutex;
    std::vector<PacketBuffer*> bufferPool; // last in, first out
    std::uint32_t packetsInCirculation = 0;
};

// Never destroyed: packets may be let go by static objects after the end of main.
Pool& pool()
{
    static Pool* const instance = new Pool;
    return *instance;
}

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
    {
        std::lock_guard lock(p.bufferPoolMutex);
        if (p.bufferPool.size() < Tolvane::maxPooledBuffers) {
            try {
                p.bufferPool.push_back(packet);
                return;
            } catch (...) {
                // No memory to keep it: free it instead.
            }
        }
        --p.packetsInCirculation;
    }
    delete packet;
}

void returnToPool(PacketBuffer* const* packets, std::size_t n) noexcept
{
    std::size_t kept = 0;
    Pool& p = pool();
    {
        std::lock_guard lock(p.bufferPoolMutex);
        const std::size_t room = Tolvane::maxPooledBuffers - std::min<std::size_t>(p.bufferPool.size(), Tolvane::maxPooledBuffers);
        for (; kept < n && kept < room; ++kept) {
            try {
                p.bufferPool.push_back(packets[kept]);
            } catch (...) {
                break; // no memory to keep the rest: they are freed
            }
        }
        p.packetsInCirculation -= static_cast<std::uint32_t>(n - kept);
    }
    for (std::size_t i = kept; i < n; ++i) delete packets[i];
}
} // namespace detail

PacketBufferPtr Tolvane::getEmptyPacketBuffer()
{
    Pool& p = pool();
    PacketBuffer* packet = nullptr;
    {
        std::lock_guard lock(p.bufferPoolMutex);
        if (!p.bufferPool.empty()) {
            packet = p.bufferPool.back();
            p.bufferPool.pop_back();
        } else {
            ++p.packetsInCirculation;
        }
    }
    if (packet) {
        packet->count = 0;
        return PacketBufferPtr(packet);
    }
    try {
        return PacketBufferPtr(new PacketBuffer{});
    } catch (...) {
        std::lock_guard lock(p.bufferPoolMutex);
        --p.packetsInCirculation;
        throw;
    }
}

void Tolvane::getEmptyPacketBuffers(std::vector<PacketBufferPtr>& out, std::size_t n)
{
    out.reserve(out.size() + n);
    Pool& p = pool();
    std::size_t missing = n;
    {
        std::lock_guard lock(p.bufferPoolMutex);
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
    std::lock_guard lock(p.bufferPoolMutex);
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
