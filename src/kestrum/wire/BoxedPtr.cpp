#include "kestrum/wire/BoxedPtr.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>

#include "process/Forks.hpp"
#include "kestrum/base/PeerText.hpp"

namespace kestrum {
namespace {
// Where a process's serials start: at random in [1, 2^52], so that at least 2^52 are left below the
// bound, and so that a process given the pid of one that ended (a container's pid 1 started again, a
// child forked after a sibling ended) issues none of that one's early serials.
std::uint64_t drawSerialStart()
{
    std::random_device source;
    std::uint64_t value = 0;
    for (int i = 0; i < 2; ++i) value = (value << 32) | static_cast<std::uint32_t>(source());
    return 1 + value % (detail::serialBound / 2);
}

struct LiveHandles {
    // Never refuses: a registry held at the fork is replaced instead.
    ForkAwareMutex mutex{heldAtFork::handleRegistry};
    struct Live {
        std::uint64_t serial = 0;
        std::set<std::string, std::less<>> types;
    };
    std::unordered_map<std::uint64_t, Live> byPointer;
    std::unordered_map<std::uint64_t, std::uint64_t> pointerOf; // by serial
    // The next serial, drawn anew in each process (the epoch's forks tell which one this is).
    std::uint64_t next = 0;
    std::uint64_t drawnIn = 0;

    std::uint64_t issue()
    {
        if (next == 0 || drawnIn != process::forks()) {
            next = drawSerialStart();
            drawnIn = process::forks();
        }
        if (next >= detail::serialBound)
            throw std::runtime_error("Cannot box a pointer: this process has issued every handle serial there is");
        return next++;
    }
};

// Never freed: it outlives every static that revokes at exit. Made by the first use without a
// lock or a static's guard, which a child forked while a thread of its parent made it would wait for.
std::atomic<LiveHandles*> registry{nullptr};

// The registry, locked. In a process forked while a thread of its parent held it, it stays held
// (its maps perhaps half changed): this process goes on with a registry of its own. Nothing of the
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

std::uint64_t issueHandle(std::uint64_t pointer, std::string_view type)
{
    LiveHandles* h = nullptr;
    const auto lock = lockedHandles(h);
    auto live = h->byPointer.find(pointer);
    if (live == h->byPointer.end()) {
        const std::uint64_t serial = h->issue();
        live = h->byPointer.emplace(pointer, LiveHandles::Live{serial, {}}).first;
        h->pointerOf.emplace(serial, pointer);
    }
    live->second.types.emplace(type);
    return live->second.serial;
}

std::uint64_t liveHandlePointer(std::uint64_t serial, std::string_view type)
{
    LiveHandles* h = nullptr;
    const auto lock = lockedHandles(h);
    const auto pointer = h->pointerOf.find(serial);
    if (pointer == h->pointerOf.end()) return 0;
    const auto live = h->byPointer.find(pointer->second);
    return live != h->byPointer.end() && live->second.types.contains(type) ? pointer->second : 0;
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
    const auto live = h->byPointer.find(address);
    if (live == h->byPointer.end()) return;
    h->pointerOf.erase(live->second.serial);
    h->byPointer.erase(live);
}

} // namespace kestrum
