// Board-link packets: header layout, payload packing, finishing, and the pool.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <atomic>
#include <fstream>
#include <functional>
#include <iomanip>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ForkedChildren.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/PacketSlabs.hpp"
#include "tolvane/Tolvane.hpp"

using tolvane::HdrExtFmt;
using tolvane::PacketBuffer;
using tolvane::PacketBufferPtr;
using tolvane::PktFmt;
using tolvane::Tolvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct PoolStats {
    std::uint32_t inCirculation = 0;
    std::uint32_t pooled = 0;
};
PoolStats poolStats()
{
    PoolStats s;
    Tolvane::getBufferPoolStats(s.inCirculation, s.pooled);
    return s;
}

Bytes headerBytes(const PacketBuffer& p)
{
    return {std::uint8_t(p.header), std::uint8_t(p.header >> 8), std::uint8_t(p.header >> 16),
            std::uint8_t(p.header >> 24)};
}
// The payload as it goes on the link: count bytes and the padding to a whole word.
Bytes wirePayload(const PacketBuffer& p) { return Bytes(p.payload.begin(), p.payload.begin() + (p.count + 3) / 4 * 4); }

std::string hexDump(const Bytes& bytes)
{
    std::ostringstream out;
    for (auto b : bytes) out << std::hex << std::setw(2) << std::setfill('0') << unsigned(b) << ' ';
    return out.str();
}

Bytes counting(std::size_t n, std::uint8_t from = 1)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(from + i);
    return b;
}

} // namespace

TEST(Packet, FinishedPacketsMatchTheirLinkBytes)
{
    struct Case {
        const char* what;
        std::function<PacketBufferPtr()> build;
        Bytes header;
        Bytes payload; // including padding
    };
    const std::vector<Case> cases = {
        {"3-byte I2C write to module 1",
         [] {
             auto p = Tolvane::getRawPacketBuffer(1, HdrExtFmt::i2c, PktFmt::extended);
             p->push_back(0x030201, 3);
             return p;
         },
         {0x02, 0x41, 0x02, 0x0E},
         {0x01, 0x02, 0x03, 0x00}},
        {"action 4 to module 2", [] { return Tolvane::getActionPacketBuffer(2, 4); }, {0x01, 0x42, 0x01, 0x00},
         {0x04, 0x00, 0x00, 0x00}},
        {"route to module 3 ignores the extension code",
         [] {
             auto p = Tolvane::getRawPacketBuffer(3, HdrExtFmt::i2c, PktFmt::route);
             p->push_back(64, 2);
             return p;
         },
         {0x01, 0x83, 0x00, 0x00},
         {0x40, 0x00, 0x00, 0x00}},
        {"ATIS route with its second value",
         [] {
             auto p = Tolvane::getRawPacketBuffer(4, HdrExtFmt::action, PktFmt::route);
             p->push_back(64, 2);
             p->push_back(257, 2);
             return p;
         },
         {0x03, 0x84, 0x00, 0x00},
         {0x40, 0x00, 0x01, 0x01}},
        {"register pair (9, 31) to module 2",
         [] {
             auto p = Tolvane::getRawPacketBuffer(2, HdrExtFmt::action, PktFmt::registerPairs);
             p->push_back(9, 2);
             p->push_back(31, 2);
             return p;
         },
         {0x03, 0xC2, 0x00, 0x00},
         {0x09, 0x00, 0x1F, 0x00}},
        {"5 raw bytes to module 63, padded to two words",
         [] {
             auto p = Tolvane::getRawPacketBuffer(63, HdrExtFmt::readoutValues, PktFmt::raw);
             p->push_back(0x0504030201, 5);
             return p;
         },
         {0x04, 0x3F, 0x00, 0x00},
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00}},
        {"full 256-byte extended packet to module 48",
         [] {
             auto p = Tolvane::getRawPacketBuffer(48, HdrExtFmt::readoutValues, PktFmt::extended);
             for (std::uint8_t b : counting(256)) p->push_back(b, 1);
             return p;
         },
         {0xFF, 0x70, 0xFF, 0x0D},
         counting(256)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacketBufferPtr p = c.build();
        // Stale bytes where the padding goes: finishing must clear them.
        for (std::size_t i = p->count; i < p->payload.size(); ++i) p->payload[i] = 0xEE;
        p->prepToSend();
        EXPECT_EQ(headerBytes(*p), c.header);
        EXPECT_EQ(wirePayload(*p), c.payload);
        p->prepToSend(); // finishing twice changes nothing
        EXPECT_EQ(headerBytes(*p), c.header);
        EXPECT_EQ(wirePayload(*p), c.payload);

        std::ostringstream dump;
        dump << *p << 42;
        Bytes shown = c.header;
        shown.insert(shown.end(), c.payload.begin(), c.payload.begin() + p->count);
        EXPECT_EQ(dump.str(), hexDump(shown) + "\n42") << "dump, then decimal again";
    }
}

TEST(Packet, HeaderIsSetFromModuleFormatAndExtension)
{
    PacketBuffer p;
    p.setHeader(63, HdrExtFmt::i2c, PktFmt::raw);
    EXPECT_EQ(p.header, 0x00003F00u);
    p.setHeader(0xFF, HdrExtFmt::i2c, PktFmt::extended); // the id is masked to 6 bits
    EXPECT_EQ(p.header, 0x0E007F00u);
    p.setHeader(5, HdrExtFmt::i2c, PktFmt::registerPairs);
    EXPECT_EQ(p.header, 0x0000C500u);
    EXPECT_EQ(p.count, 0u);

    // A raw packet requested for module 63 is empty with that header; 64 takes no buffer.
    auto raw = Tolvane::getRawPacketBuffer(63, HdrExtFmt::action, PktFmt::raw);
    EXPECT_EQ(raw->header, 0x00003F00u);
    EXPECT_EQ(raw->count, 0u);
    raw.reset();
    const PoolStats before = poolStats();
    for (std::uint8_t id : {64, 200, 255}) {
        try {
            Tolvane::getRawPacketBuffer(id, HdrExtFmt::action, PktFmt::raw);
            ADD_FAILURE() << "module " << int(id) << " accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Bad target ID");
        }
        EXPECT_THROW(Tolvane::getActionPacketBuffer(id, 1), std::out_of_range);
    }
    const PoolStats after = poolStats();
    EXPECT_EQ(after.pooled, before.pooled);
    EXPECT_EQ(after.inCirculation, before.inCirculation);
}

TEST(Packet, AppendsStopAt256BytesAndARefusedAppendChangesNothing)
{
    PacketBuffer p;
    EXPECT_EQ(p.pushBackSizeCheck(256), 256u);
    p.push_back(0xFFFF, 0);
    EXPECT_EQ(p.count, 0u);
    for (int i = 0; i < 256; ++i) p.push_back(std::uint64_t(i), 1);
    EXPECT_EQ(p.count, 256u);
    EXPECT_EQ(p.payload[255], 255);
    try {
        p.push_back(0xAB, 1);
        FAIL() << "the 257th byte was taken";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to exceed max size of Tolvane packet.");
    }
    EXPECT_THROW(p.pushBackSizeCheck(1), std::length_error);
    EXPECT_EQ(p.count, 256u);

    // Not even part of a value goes in when all of it does not fit.
    PacketBuffer q;
    for (int i = 0; i < 254; ++i) q.push_back(0, 1);
    EXPECT_THROW(q.push_back(0x11223344, 4), std::length_error);
    EXPECT_EQ(q.count, 254u);
    EXPECT_EQ(q.payload[254], 0);
    EXPECT_EQ(q.pushBackSizeCheck(2), 2u);
    q.push_back(0x8877665544332211, 2);
    EXPECT_EQ(q.payload[254], 0x11);
    EXPECT_EQ(q.payload[255], 0x22);

    PacketBuffer r;
    EXPECT_THROW(r.push_back(1, 9), std::invalid_argument);
    EXPECT_EQ(r.count, 0u);
}

TEST(PacketPool, ReusesTheLastReturnedBufferEmptyAndFinishingClearsItsOldBytes)
{
    auto first = Tolvane::getRawPacketBuffer(2, HdrExtFmt::action, PktFmt::raw);
    first->push_back(0xAAAAAAAAAA, 5);
    first->prepToSend();
    PacketBuffer* const address = first.get();
    const PoolStats held = poolStats();
    first.reset(); // letting it go returns it
    EXPECT_EQ(poolStats().pooled, held.pooled + 1);

    auto again = Tolvane::getEmptyPacketBuffer();
    EXPECT_EQ(again.get(), address) << "last in, first out";
    EXPECT_EQ(again->count, 0u);
    again->setHeader(2, HdrExtFmt::action, PktFmt::raw);
    again->push_back(0x0201, 2);
    again->prepToSend();
    EXPECT_EQ(wirePayload(*again), (Bytes{0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(again->header, 0x00000201u);

    Tolvane::putPacketBuffer(std::move(again));
    EXPECT_EQ(poolStats().pooled, held.pooled + 1);
    Tolvane::putPacketBuffer(nullptr); // nothing to return
    EXPECT_EQ(poolStats().pooled, held.pooled + 1);
}

TEST(PacketPool, KeepsAtMost4096BuffersAndFreesTheRest)
{
    constexpr std::uint32_t cap = Tolvane::maxPooledBuffers;
    static_assert(cap == 4096);
    std::vector<PacketBufferPtr> held;
    held.reserve(cap + 1);
    // Taking more than the pool can hold empties it whatever it held before.
    for (std::uint32_t i = 0; i < cap + 1; ++i) held.push_back(Tolvane::getEmptyPacketBuffer());
    const PoolStats empty = poolStats();
    ASSERT_EQ(empty.pooled, 0u);
    ASSERT_GE(empty.inCirculation, cap + 1);

    held.clear();
    const PoolStats full = poolStats();
    EXPECT_EQ(full.pooled, cap);
    EXPECT_EQ(full.inCirculation, empty.inCirculation - 1);

    // A full pool still hands out and takes back.
    auto one = Tolvane::getEmptyPacketBuffer();
    EXPECT_EQ(poolStats().pooled, cap - 1);
    one.reset();
    EXPECT_EQ(poolStats().pooled, cap);
    EXPECT_EQ(poolStats().inCirculation, full.inCirculation);
}

// The slabs the pool's buffers live in: room is taken from the slab taken from last while it has
// some, a slab that gets a buffer back is taken from first, and a slab whose every buffer came
// back is handed over to be unmapped, at once.
TEST(PacketSlabs, ASlabWhoseBuffersAllCameBackIsLetGo)
{
    if (!tolvane::PacketSlabs::mapped()) GTEST_SKIP() << "buffers are heap blocks in this build";
    tolvane::PacketSlabs slabs;
    const std::size_t perSlab = tolvane::PacketSlabs::buffersPerSlab();
    ASSERT_GT(perSlab, 3000u);
    const auto slabOf = [](void* room) {
        return reinterpret_cast<std::uintptr_t>(room) & ~(tolvane::PacketSlabs::slabBytes - 1);
    };
    std::vector<void*> rooms;
    for (std::size_t i = 0; i < 3 * perSlab; ++i) {
        rooms.push_back(slabs.take());
        // Whole buffers inside the slab, none over another.
        ASSERT_EQ(slabOf(rooms.back()), slabOf(static_cast<char*>(rooms.back()) + sizeof(PacketBuffer) - 1));
        new (rooms.back()) PacketBuffer{};
    }
    EXPECT_EQ(slabs.slabs(), 3u);
    const auto first = slabOf(rooms[0]), second = slabOf(rooms[perSlab]), third = slabOf(rooms[2 * perSlab]);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);

    // A buffer back to the first slab: the next room is that buffer's.
    EXPECT_EQ(slabs.give(rooms[5]), nullptr);
    void* again = slabs.take();
    EXPECT_EQ(again, rooms[5]);

    // The whole second slab back: it is let go with its last buffer, and no room comes from it.
    for (std::size_t i = perSlab; i < 2 * perSlab - 1; ++i) EXPECT_EQ(slabs.give(rooms[i]), nullptr) << i;
    void* emptied = slabs.give(rooms[2 * perSlab - 1]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(emptied), second);
    EXPECT_EQ(slabs.slabs(), 2u);
    tolvane::PacketSlabs::unmap(emptied);
    // Nothing has room now but a new slab.
    void* fresh = slabs.take();
    EXPECT_NE(slabOf(fresh), first);
    EXPECT_NE(slabOf(fresh), third);
    EXPECT_EQ(slabs.slabs(), 3u);

    for (std::size_t i = 0; i < perSlab; ++i) tolvane::PacketSlabs::unmap(slabs.give(rooms[i]));
    for (std::size_t i = 2 * perSlab; i < 3 * perSlab; ++i) tolvane::PacketSlabs::unmap(slabs.give(rooms[i]));
    EXPECT_EQ(slabs.slabs(), 1u);
    tolvane::PacketSlabs::unmap(slabs.give(fresh));
    EXPECT_EQ(slabs.slabs(), 0u);
}

// Past what the pool keeps, buffers freed go back to the system with their slabs: the process's
// resident memory comes back down, where the heap would have kept every buffer.
TEST(PacketPool, BuffersFreedPastWhatItKeepsGiveTheirMemoryBack)
{
    if (!tolvane::PacketSlabs::mapped()) GTEST_SKIP() << "buffers are heap blocks in this build";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own memory for what the buffers were counts in the resident size";
#endif
    const auto resident = [] {
        std::ifstream status("/proc/self/statm");
        std::size_t size = 0, pages = 0;
        status >> size >> pages;
        return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    };
    // Buffers taken beyond those the pool holds now and can keep: about 64 MiB of new ones.
    constexpr std::size_t extra = 240000;
    std::vector<PacketBufferPtr> held;
    held.reserve(Tolvane::maxPooledBuffers + extra);
    for (std::size_t i = 0; i < Tolvane::maxPooledBuffers; ++i) held.push_back(Tolvane::getEmptyPacketBuffer());
    const std::size_t before = resident();
    for (std::size_t i = 0; i < extra; ++i) held.push_back(Tolvane::getEmptyPacketBuffer());
    for (auto& packet : held) packet->push_back(0x5A, 1); // every page written, as a backlog does
    const std::size_t backlog = resident();
    EXPECT_GT(backlog, before + extra * sizeof(PacketBuffer) * 9 / 10);
    const PoolStats out = poolStats();
    Tolvane::putPacketBuffers(held.begin(), held.end());
    held.clear();
    const PoolStats back = poolStats();
    EXPECT_EQ(back.pooled, Tolvane::maxPooledBuffers);
    EXPECT_EQ(back.inCirculation, out.inCirculation - extra);
    // Only the slabs that still hold a kept buffer stay.
    EXPECT_LT(resident(), before + 8 * tolvane::PacketSlabs::slabBytes) << "before " << before << ", backlog " << backlog;
}

// A queue that held a backlog (a stopped link's outgoing queue at its bound) gives back the
// blocks it took once it has drained: in the heap they stayed with the allocator, free but
// resident (2 MiB of them), allocated on the producer's thread and freed on the consumer's.
TEST(PacketQueue, ADrainedBacklogLeavesNoBlocksInTheHeap)
{
    if (!tolvane::PacketSlabs::mapped()) GTEST_SKIP() << "blocks are heap blocks in this build";
    const auto heapFree = [] { return mallinfo2().fordblks; };
    tolvane::PacketQueue queue(Tolvane::outgoingBound);
    // Buffers of the pool's own beforehand, so that only the queue's blocks come and go.
    std::vector<PacketBufferPtr> packets;
    packets.reserve(Tolvane::outgoingBound);
    for (std::size_t i = 0; i < Tolvane::outgoingBound; ++i) packets.push_back(Tolvane::getEmptyPacketBuffer());
    const std::size_t before = heapFree();
    std::thread([&] {
        for (auto& packet : packets) ASSERT_NE(queue.enqueue(std::move(packet)), 0u);
    }).join();
    std::thread([&] {
        while (auto packet = queue.dequeue()) packets[0] = std::move(*packet);
    }).join();
    EXPECT_TRUE(queue.empty());
    EXPECT_LT(heapFree(), before + (256u << 10)) << "free in the heap before " << before;
}

// A child forked while the parent's threads take packets and give them back (a board's link and
// its callers) takes packets of its own, for a board it opens: no thread of the parent holds the
// pool's lock at the fork, where it would stay held in the child for good.
TEST(PacketPool, AChildForkedWhileThreadsUseThePoolTakesPacketsOfItsOwn)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&stop] {
            std::vector<PacketBufferPtr> held;
            while (!stop.load(std::memory_order_relaxed)) {
                Tolvane::getEmptyPacketBuffers(held, 64);
                for (auto& packet : held) packet.reset(); // one by one, as a link lets them go
                held.clear();
            }
        });
    }
    // Each child's status (-1: it hung, killed after 20 s), so that a failure says how each ended.
    std::string statuses;
    for (int i = 0; i < 10; ++i) {
        const int status = forktest::statusOfChild([] {
            std::vector<PacketBufferPtr> taken;
            Tolvane::getEmptyPacketBuffers(taken, 5000); // past what the pool keeps: slabs of the child's own
            for (auto& packet : taken) packet->push_back(0xA5, 1);
            taken.clear();
            std::uint32_t inCirculation = 0, pooled = 0;
            Tolvane::getBufferPoolStats(inCirculation, pooled);
            return pooled <= Tolvane::maxPooledBuffers ? 0 : 1;
        });
        statuses += std::to_string(status) + " ";
    }
    stop = true;
    for (auto& user : users) user.join();
    EXPECT_EQ(statuses, "0 0 0 0 0 0 0 0 0 0 ");
}
