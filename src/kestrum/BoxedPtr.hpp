#pragma once
// A handle to an object of this process that can travel through Python and
// other nodes and be turned back into a pointer only here, only for the type it
// was made from, and only while the object is still registered as live.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kestrum/Meta.hpp"
#include "kestrum/TypeName.hpp"

namespace kestrum {

namespace detail {
int currentPid();
void registerLiveHandle(std::uint64_t address, std::string_view type);
bool isLiveHandle(std::uint64_t address, std::string_view type);
[[noreturn]] void throwBoxedPtrError(std::string_view requested, std::uint64_t address, int pid,
                                     const std::string& held);
} // namespace detail

struct BoxedPtr {
    std::uint64_t address = 0;
    std::int32_t pid = 0;
    std::string type;

    bool isValid() const { return address != 0 && pid == detail::currentPid(); }

    template <class P>
    P get() const
    {
        static_assert(std::is_pointer_v<P>);
        // Not kept in a static: a child forked while a thread of its parent made it would wait for its guard.
        const std::string requested = shownTypeText<P>();
        if (address == 0 || pid != detail::currentPid() || type != requested || !detail::isLiveHandle(address, type))
            detail::throwBoxedPtrError(requested, address, pid, type);
        return reinterpret_cast<P>(static_cast<std::uintptr_t>(address));
    }

    friend bool operator==(const BoxedPtr&, const BoxedPtr&) = default;
};

// Issues a handle; the pointer stays unboxable until revokeBoxedPtr(pointer).
template <class P>
BoxedPtr makeBoxedPtr(P pointer)
{
    static_assert(std::is_pointer_v<P>);
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
    std::string type = shownTypeText<P>();
    if (address != 0) detail::registerLiveHandle(address, type);
    return BoxedPtr{address, detail::currentPid(), std::move(type)};
}

// Called by the owner before the object goes: every handle to it becomes stale.
void revokeBoxedPtr(const volatile void* pointer);

} // namespace kestrum

KESTRUM_MEMBERS(kestrum::BoxedPtr, "kestrum::BoxedPtr",
                (KESTRUM_HIDDEN_MEMBER(address), KESTRUM_HIDDEN_MEMBER(pid), KESTRUM_HIDDEN_MEMBER(type)), ());
KESTRUM_FUNCTIONS(kestrum::BoxedPtr, KESTRUM_FUNCTION(isValid));
