#include "kestrum/wire/BoxedPtr.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "process/Forks.hpp"
#include "kestrum/base/PeerText.hpp"

namespace kestrum {
namespace {
struct LiveHandles {
    // Never refuses: a registry held at the fork is replaced instead.
    ForkAwareMutex mutex{heldAtFork::handleRegistry};
    struct Live {
        std::uint32_t generation = 0;
        std::set<std::string, std::less<>> types;
    };
    std::map<std::uint64_t, Live> byAddress;
    // The generation that the next handle of a revoked address gets. Kept for good: a stale handle
    // of that address may be held anywhere, and must never be taken for the one made there next.
    std::unordered_map<std::uint64_t, std::uint32_t> nextGeneration;
};

constexpr std::uint64_t lowMask(unsigned lowBits) { return (std::uint64_t{1} << lowBits) - 1; }
constexpr unsigned addressBits = 64 - detail::generationTopBits;

constexpr std::uint64_t generationMask(unsigned lowBits)
{
    return ~std::uint64_t{0} << addressBits | lowMask(lowBits);
}

// The generation modulo what the field holds: its low part in the low bits, the rest on top.
constexpr std::uint64_t withGeneration(std::uint64_t pointer, std::uint32_t generation, unsigned lowBits)
{
    const std::uint64_t g = generation & lowMask(detail::generationTopBits + lowBits);
    return pointer | (g & lowMask(lowBits)) | (g >> lowBits) << addressBits;
}

// Never freed: it outlives every static that revokes at exit. Made by the first use without a
// lock or a static's guard, which a child forked while a thread of its parent made it would wait for.
std::atomic<LiveHandles*> registry{nullptr};

// The registry, locked. In a process forked while a thread of its parent held it, it stays held
// (its map perhaps half changed): this process goes on with a registry of its own. Nothing of the
// old one is missed: the handles issued before the fork name the parent's process, never live here.
std::unique_lock<ForkAwareMutex> lockedHandles(LiveHandles*& handles)
{
    for (;;) {
        LiveHandles* current = registry.load();
        if (current == nullptr) {
            auto* first = new LiveHandles;
            if (registry.compare_exchange_strong(current, first)) current = first;
            else delete first;
        }
        if (current->mutex.lockUnlessHeldAtFork()) {
            handles = current;
            return std::unique_lock(current->mutex, std::adopt_lock);
        }
        auto* fresh = new LiveHandles;
        if (!registry.compare_exchange_strong(current, fresh)) delete fresh;
    }
}
} // namespace

namespace detail {
int currentPid() { return static_cast<int>(process::id()); }

std::uint64_t issueHandle(std::uint64_t pointer, unsigned lowBits, std::string_view type)
{
    LiveHandles* h = nullptr;
    const auto lock = lockedHandles(h);
    auto [live, made] = h->byAddress.try_emplace(pointer);
    if (made) {
        if (const auto next = h->nextGeneration.find(pointer); next != h->nextGeneration.end()) {
            live->second.generation = next->second;
            h->nextGeneration.erase(next);
        }
    }
    live->second.types.emplace(type);
    // A pointer that uses the generation's bits (no platform this builds on gives one) carries none:
    // its handles are the pointer as it is, and one of an object made at its address later is not
    // told apart from them.
    if ((pointer & generationMask(lowBits)) != 0) return pointer;
    return withGeneration(pointer, live->second.generation, lowBits);
}

std::uint64_t liveHandlePointer(std::uint64_t address, unsigned lowBits, std::string_view type)
{
    LiveHandles* h = nullptr;
    const auto lock = lockedHandles(h);
    const auto mask = generationMask(lowBits);
    const auto live = [&](std::uint64_t pointer) {
        const auto it = h->byAddress.find(pointer);
        return it != h->byAddress.end() && it->second.types.contains(type) ? &it->second : nullptr;
    };
    if ((address & mask) != 0 && live(address) != nullptr) return address; // a pointer that carries none
    const std::uint64_t pointer = address & ~mask;
    const auto* entry = live(pointer);
    if (entry == nullptr || withGeneration(pointer, entry->generation, lowBits) != address) return 0;
    return pointer;
}

void throwBoxedPtrError(std::string_view requested, std::uint64_t address, int pid, const std::string& held)
{
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(address));
    throw std::runtime_error("Error in getting resource with type " + std::string(requested) + ". " +
                             "BoxedPtr is either holding a null pointer, " +
                             "holding a pointer that is in another process or requested type doesent match held type." +
                             "Address: 0x" + hex + ", PID: " + std::to_string(pid) +
                             ", Current PID: " + std::to_string(currentPid()) +
                             ", Held type: " + bounded(held) + ".\n");
}
} // namespace detail

void revokeBoxedPtr(const volatile void* pointer)
{
    LiveHandles* h = nullptr;
    const auto lock = lockedHandles(h);
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
    const auto live = h->byAddress.find(address);
    if (live == h->byAddress.end()) return;
    // Counted modulo 2^32, of which a handle carries the low 16 to 19 bits.
    h->nextGeneration[address] = live->second.generation + 1;
    h->byAddress.erase(live);
}

} // namespace kestrum
