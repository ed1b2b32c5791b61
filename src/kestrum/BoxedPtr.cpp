#include "kestrum/BoxedPtr.hpp"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "kestrum/PeerText.hpp"

namespace kestrum {
namespace {
struct LiveHandles {
    std::mutex mutex;
    std::map<std::uint64_t, std::set<std::string, std::less<>>> byAddress;
};

LiveHandles& liveHandles()
{
    static LiveHandles* handles = new LiveHandles; // outlives every static that revokes at exit
    return *handles;
}
} // namespace

namespace detail {
int currentPid() { return static_cast<int>(::getpid()); }

void registerLiveHandle(std::uint64_t address, std::string_view type)
{
    auto& h = liveHandles();
    std::lock_guard lock(h.mutex);
    h.byAddress[address].emplace(type);
}

bool isLiveHandle(std::uint64_t address, std::string_view type)
{
    auto& h = liveHandles();
    std::lock_guard lock(h.mutex);
    auto it = h.byAddress.find(address);
    return it != h.byAddress.end() && it->second.find(type) != it->second.end();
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
    auto& h = liveHandles();
    std::lock_guard lock(h.mutex);
    h.byAddress.erase(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

} // namespace kestrum
