#pragma once
// A handle to an object of this process that can travel through Python and
// other nodes and be turned back into a pointer only here, only for the type it
// was made from, and only while the object is still registered as live.
//
// The address field holds the pointer and, in bits no pointer uses, the handle's
// generation: how many times handles of that address were revoked before its own was
// issued. A handle of an object that is gone never unboxes, whatever is made at its
// address later (docs/internals.md, "Node handles").
#include <bit>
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

// The generation's bits of an address field: the top 16, which a user-space address on x86-64 and
// aarch64 (48-bit addresses) leaves 0, and the low bits that the pointee's alignment leaves 0 (up to 3).
inline constexpr unsigned generationTopBits = 16;
inline constexpr unsigned maxGenerationLowBits = 3;

template <class P>
constexpr unsigned generationLowBits()
{
    using T = std::remove_cv_t<std::remove_pointer_t<P>>;
    if constexpr (!std::is_object_v<T>) return 0;
    else {
        const auto bits = static_cast<unsigned>(std::countr_zero(alignof(T)));
        return bits < maxGenerationLowBits ? bits : maxGenerationLowBits;
    }
}

// Registers a live handle of `pointer`: the address field its handles carry.
std::uint64_t issueHandle(std::uint64_t pointer, unsigned lowBits, std::string_view type);
// The pointer of a live handle's address field; 0 for one revoked, of another generation, or never issued.
std::uint64_t liveHandlePointer(std::uint64_t address, unsigned lowBits, std::string_view type);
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
            pointer = detail::liveHandlePointer(address, detail::generationLowBits<P>(), type);
        if (pointer == 0) detail::throwBoxedPtrError(requested, address, pid, type);
        return reinterpret_cast<P>(static_cast<std::uintptr_t>(pointer));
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
    const auto field = address == 0 ? 0 : detail::issueHandle(address, detail::generationLowBits<P>(), type);
    return BoxedPtr{field, detail::currentPid(), std::move(type)};
}

// Called by the owner before the object goes: every handle to it becomes stale, and one made
// at its address later is of the next generation.
void revokeBoxedPtr(const volatile void* pointer);

} // namespace kestrum

KESTRUM_MEMBERS(kestrum::BoxedPtr, "kestrum::BoxedPtr",
                (KESTRUM_HIDDEN_MEMBER(address), KESTRUM_HIDDEN_MEMBER(pid), KESTRUM_HIDDEN_MEMBER(type)), ());
KESTRUM_FUNCTIONS(kestrum::BoxedPtr, KESTRUM_FUNCTION(isValid));
