#include "kestrum/BoxedPtr.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "kestrum/Forks.hpp"
#include "kestrum/PeerText.hpp"

namespace kestrum {
namespace {
struct LiveHandles {
    // Never refuses: a registry held at the fork is replaced instead.
    ForkAwareMutex mutex{heldAtFork::handleRegistry};
    std::map<std::uint64_t, std::set<std::string, std::less<>>> byAddress;
};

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

void registerLiveHandle(std::uint64_t address, std::string_view type)
{
    LiveHandles* h = nullptr;
    const auto lock = lockedHandles(h);
    h->byAddress[address].emplace(type);
}

bool isLiveHandle(std::uint64_t address, std::string_view type)
{
    LiveHandles* h = nullptr;
    const auto lock = lockedHandles(h);
    auto it = h->byAddress.find(address);
    return it != h->byAddress.end() && it->second.find(type) != it->second.end();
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
    h->byAddress.erase(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

} // namespace kestrum
