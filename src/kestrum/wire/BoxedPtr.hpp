#pragma once
// A handle to an object of this process that can travel through Python and
// other nodes and be turned back into a pointer only here, only for the type it
// was made from, and only while the object is still registered as live.
//
// The address field holds no address: it is the object's serial, issued when the object is
// first boxed and never again for the life of the process, whatever is made at its address
// later (docs/contributing/internals.md, "Node handles").
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/TypeName.hpp"

namespace kestrum {

namespace detail {
int currentPid();

// Serials stay below 2^53, so that a JSON reader that takes numbers as doubles keeps them exact.
inline constexpr std::uint64_t serialBound = std::uint64_t{1} << 53;

// Registers a live handle of `pointer`: the serial its handles carry.
std::uint64_t issueHandle(std::uint64_t pointer, std::string_view type);
// The pointer of a live handle's serial; 0 for one revoked, never issued, or issued for another type.
std::uint64_t liveHandlePointer(std::uint64_t serial, std::string_view type);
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
        std::uint64_t pointer = 0;
        if (address != 0 && pid == detail::currentPid() && type == requested)
            pointer = detail::liveHandlePointer(address, type);
        if (pointer == 0) detail::throwBoxedPtrError(requested, address, pid, type);
        return reinterpret_cast<P>(static_cast<std::uintptr_t>(pointer));
    }

    friend bool operator==(const BoxedPtr&, const BoxedPtr&) = default;
};

// Issues a handle; the pointer stays unboxable until revokeBoxedPtr(pointer). Boxed again
// while it lives, the pointer gets the same handle.
template <class P>
BoxedPtr makeBoxedPtr(P pointer)
{
    static_assert(std::is_pointer_v<P>);
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
    std::string type = shownTypeText<P>();
    const auto serial = address == 0 ? 0 : detail::issueHandle(address, type);
    return BoxedPtr{serial, detail::currentPid(), std::move(type)};
}

// Called by the owner before the object goes: every handle to it becomes stale for good, and
// one of an object made at its address later has a serial of its own.
void revokeBoxedPtr(const volatile void* pointer);

} // namespace kestrum

KESTRUM_MEMBERS(kestrum::BoxedPtr, "kestrum::BoxedPtr",
                (KESTRUM_HIDDEN_MEMBER(address), KESTRUM_HIDDEN_MEMBER(pid), KESTRUM_HIDDEN_MEMBER(type)), ());
KESTRUM_FUNCTIONS(kestrum::BoxedPtr, KESTRUM_FUNCTION(isValid));
