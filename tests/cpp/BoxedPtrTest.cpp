#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <utility>
#include <thread>
#include <vector>

#include "TestBytes.hpp"
#include "ForkedChildren.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/wire/JsonState.hpp"

using namespace kestrum;

namespace {
std::string unboxError(const BoxedPtr& handle)
{
    try {
        handle.get<const std::any*>();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

bool unboxesTo(const BoxedPtr& handle, const std::any* pointer)
{
    try {
        return handle.get<const std::any*>() == pointer;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string hex(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

BoxedPtr withAddress(BoxedPtr handle, std::uint64_t address)
{
    handle.address = address;
    return handle;
}
} // namespace

TEST(BoxedPtr, RoundTripInThisProcess)
{
    std::any channel;
    const auto handle = makeBoxedPtr<const std::any*>(&channel);
    EXPECT_TRUE(handle.isValid());
    EXPECT_EQ(handle.get<const std::any*>(), &channel);
    EXPECT_EQ(handle.type, typeName<const std::any*>());
    const auto copy = deserializeExact<BoxedPtr>(serializeToBuffer(handle));
    EXPECT_EQ(copy.get<const std::any*>(), &channel);
    revokeBoxedPtr(&channel);
}

TEST(BoxedPtr, RefusedHandles)
{
    const std::string type(typeName<const std::any*>());
    const std::string pid = std::to_string(getpid());

    const BoxedPtr null{0, getpid(), type};
    EXPECT_FALSE(null.isValid());
    EXPECT_EQ(unboxError(null), "Error in getting resource with type " + type +
                                    ". BoxedPtr is either holding a null pointer, holding a pointer that is in "
                                    "another process or requested type doesent match held type.Address: 0x0, PID: " +
                                    pid + ", Current PID: " + pid + ", Held type: " + type + ".\n");

    std::any channel;
    auto handle = makeBoxedPtr<const std::any*>(&channel);

    BoxedPtr mistyped = handle;
    mistyped.type += " ";
    EXPECT_TRUE(mistyped.isValid());
    EXPECT_NE(unboxError(mistyped).find("Held type: " + mistyped.type + "."), std::string::npos);
    // A forged type of megabytes is shown by its first 200 bytes and its length.
    mistyped.type = std::string(1 << 20, 't');
    EXPECT_NE(unboxError(mistyped).find("Held type: " + std::string(200, 't') + "... (1048576 bytes).\n"),
              std::string::npos);
    EXPECT_LT(unboxError(mistyped).size(), 1000u);

    BoxedPtr foreign = handle;
    foreign.pid = getpid() + 1;
    EXPECT_FALSE(foreign.isValid());
    EXPECT_NE(unboxError(foreign).find("PID: " + std::to_string(foreign.pid) + ", Current PID: " + pid),
              std::string::npos);

    // Forged: right pid and type, but never issued here.
    std::any other;
    const BoxedPtr forged{reinterpret_cast<std::uintptr_t>(&other), getpid(), type};
    EXPECT_NE(unboxError(forged), "no error");

    // Stale: the owner revoked it.
    revokeBoxedPtr(&channel);
    EXPECT_NE(unboxError(handle), "no error");
}

TEST(BoxedPtr, InAnotherProcess)
{
    std::any channel;
    const auto handle = makeBoxedPtr<const std::any*>(&channel);
    const auto bytes = serializeToBuffer(handle);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has its own pid; a handle made by the parent is foreign here.
        const auto copy = deserializeExact<BoxedPtr>(bytes);
        const auto error = unboxError(copy);
        const bool ok = !copy.isValid() &&
                        error.find("PID: " + std::to_string(getppid()) + ", Current PID: " +
                                   std::to_string(getpid())) != std::string::npos;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    revokeBoxedPtr(&channel);
}

TEST(BoxedPtr, JsonState)
{
    const BoxedPtr handle{0x1234, 77, "t"};
    const auto text = saveStateToJSON(handle);
    EXPECT_EQ(text, "{\n    \"value0\": {\n        \"address\": 4660,\n        \"pid\": 77,\n        \"type\": \"t\"\n    }\n}");
    BoxedPtr back;
    loadStateFromJSON(back, R"({"other": {"type": "t", "pid": 77, "address": 4660}})");
    EXPECT_EQ(back, handle);
    EXPECT_THROW(loadStateFromJSON(back, R"({"value0": {"address": 1, "type": "t"}})"), cereal::Exception);
    EXPECT_EQ(back, handle);
}

// Threads of the parent issue and revoke handles all the time, so that one of them often holds the
// registry at a fork: each child still issues, unboxes and revokes handles of its own, and ends.
TEST(BoxedPtr, AChildForkedWhileItsParentsThreadsIssueHandlesIssuesItsOwn)
{
    std::atomic<bool> issuing{true};
    std::vector<std::thread> issuers;
    for (int t = 0; t < 4; ++t) {
        issuers.emplace_back([&] {
            std::any channel;
            while (issuing.load()) {
                const auto handle = makeBoxedPtr<const std::any*>(&channel);
                if (handle.get<const std::any*>() != &channel) std::abort();
                revokeBoxedPtr(&channel);
            }
        });
    }
    const auto ends = forktest::forkChildren(100, [&] {
        std::any own;
        const auto handle = makeBoxedPtr<const std::any*>(&own);
        const bool unboxed = handle.get<const std::any*>() == &own;
        revokeBoxedPtr(&own);
        return unboxed && unboxError(handle) != "no error" ? 0 : 1;
    });
    const int hung = ends.hung;
    const int failed = ends.failed;
    issuing.store(false);
    for (auto& issuer : issuers) issuer.join();
    EXPECT_EQ(hung, 0) << "children that waited for the registry a thread of the parent held at the fork";
    EXPECT_EQ(failed, 0);
}

// Objects made one after another at one address (as the allocator gives a node made after a
// deleted one of its type): each handle names the one object it was issued for, in its copies too,
// and its address field tells nothing of the address.
TEST(BoxedPtr, AHandleOfAnObjectGoneNeverUnboxesAsTheOneMadeAtItsAddress)
{
    static std::any place; // boxed by no other test
    const auto first = makeBoxedPtr<const std::any*>(&place);
    EXPECT_EQ(makeBoxedPtr<const std::any*>(&place), first) << "boxed again while it lives: the same handle";
    revokeBoxedPtr(&place);
    const auto second = makeBoxedPtr<const std::any*>(&place);
    revokeBoxedPtr(&place);
    const auto third = makeBoxedPtr<const std::any*>(&place);
    for (const auto& handle : {first, second, third}) {
        EXPECT_NE(handle.address, reinterpret_cast<std::uintptr_t>(&place));
        EXPECT_GT(handle.address, 0u);
        EXPECT_LT(handle.address, std::uint64_t{1} << 53);
    }
    EXPECT_NE(second.address, first.address);
    EXPECT_NE(third.address, first.address);
    EXPECT_NE(third.address, second.address);
    EXPECT_TRUE(second.isValid() && first.isValid()) << "valid says of what process it is, as before";

    const std::pair<BoxedPtr, bool> handles[] = {{first, false}, {second, false}, {third, true}};
    for (const auto& [handle, live] : handles) {
        EXPECT_EQ(unboxesTo(handle, &place), live) << hex(handle.address);
        EXPECT_EQ(unboxesTo(deserializeExact<BoxedPtr>(serializeToBuffer(handle)), &place), live);
        BoxedPtr back;
        loadStateFromJSON(back, saveStateToJSON(handle));
        EXPECT_EQ(back, handle);
        EXPECT_EQ(unboxesTo(back, &place), live);
        // A reader that takes JSON numbers as doubles keeps the field exact.
        EXPECT_EQ(static_cast<std::uint64_t>(static_cast<double>(handle.address)), handle.address);
        // A stale one's error shows its address field as it is.
        if (!live) EXPECT_NE(unboxError(handle).find("Address: 0x" + hex(handle.address) + ", PID: "), std::string::npos);
    }
    revokeBoxedPtr(&place);
    for (const auto& [handle, live] : handles) EXPECT_FALSE(unboxesTo(handle, &place));
}

// A field that was never issued for the object, or was issued for another one, reaches nothing.
TEST(BoxedPtr, AForgedFieldIsRefused)
{
    static std::any place;
    static std::any other;
    const auto neighbour = makeBoxedPtr<const std::any*>(&other);
    const auto gone = makeBoxedPtr<const std::any*>(&place);
    revokeBoxedPtr(&place);
    const auto live = makeBoxedPtr<const std::any*>(&place);
    ASSERT_TRUE(unboxesTo(live, &place));
    const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&place));
    const std::uint64_t forged[] = {
        live.address + 1, live.address + 2, live.address ^ std::uint64_t{1} << 52, live.address | std::uint64_t{1} << 63,
        gone.address,     // the gone object's
        at,               // the object's address itself
        at | 1,
    };
    for (const auto address : forged) {
        EXPECT_FALSE(unboxesTo(withAddress(live, address), &place)) << hex(address);
        EXPECT_NE(unboxError(withAddress(live, address)).find("Address: 0x" + hex(address) + ","), std::string::npos);
    }
    // Another live object's field unboxes to that object, never to this one.
    EXPECT_EQ(withAddress(live, neighbour.address).get<const std::any*>(), &other);
    revokeBoxedPtr(&other);
    revokeBoxedPtr(&place);
}

// However often one address is boxed and revoked again (past the 2^19 that the field held of a
// generation before), a stale handle is never taken for the live one there.
TEST(BoxedPtr, AStaleHandleIsRefusedHoweverOftenItsAddressIsBoxedAgain)
{
    static std::any place;
    const auto stale = makeBoxedPtr<const std::any*>(&place);
    revokeBoxedPtr(&place);
    constexpr std::uint32_t cycles = 1'100'000;
    std::uint32_t same = 0;
    std::uint32_t unboxed = 0;
    for (std::uint32_t n = 1; n <= cycles; ++n) {
        const auto handle = makeBoxedPtr<const std::any*>(&place);
        if (handle.address == stale.address) ++same;
        if ((n < 1024 || n % 4099 == 0 || (n & (n - 1)) == 0 || n % (1u << 19) < 4) && unboxesTo(stale, &place))
            ++unboxed;
        revokeBoxedPtr(&place);
    }
    EXPECT_EQ(same, 0u);
    EXPECT_EQ(unboxed, 0u);
    const auto last = makeBoxedPtr<const std::any*>(&place);
    EXPECT_FALSE(unboxesTo(stale, &place));
    EXPECT_TRUE(unboxesTo(last, &place));
    revokeBoxedPtr(&place);
}

// Any pointer value, misaligned for its type or above 48 bits, gets a serial of its own: its
// handles unbox to it exactly, and one of the next object boxed there is told apart from them.
TEST(BoxedPtr, EveryPointerValueIsToldApartFromTheNextBoxedThere)
{
    for (const std::uintptr_t value : {std::uintptr_t{0x0000'7F00'0000'1001}, std::uintptr_t{0xABCD'0000'0000'1000}}) {
        const auto* pointer = reinterpret_cast<const std::any*>(value); // never read
        const auto handle = makeBoxedPtr(pointer);
        EXPECT_TRUE(unboxesTo(handle, pointer)) << hex(value);
        revokeBoxedPtr(pointer);
        EXPECT_FALSE(unboxesTo(handle, pointer));
        const auto next = makeBoxedPtr(pointer);
        EXPECT_NE(next.address, handle.address);
        EXPECT_FALSE(unboxesTo(handle, pointer));
        EXPECT_TRUE(unboxesTo(next, pointer));
        revokeBoxedPtr(pointer);
    }
}

// A child forked from this process issues serials from a start of its own: one that a sibling
// with the same pid issued (pid reuse) is not issued again in the same order.
TEST(BoxedPtr, AForkedChildDrawsItsSerialsAnew)
{
    static std::any place;
    const auto before = makeBoxedPtr<const std::any*>(&place);
    revokeBoxedPtr(&place);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        const auto own = makeBoxedPtr<const std::any*>(&place);
        const std::uint64_t field = own.address;
        const bool written = write(pipeEnds[1], &field, sizeof field) == sizeof field;
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::uint64_t field = 0;
    const auto got = read(pipeEnds[0], &field, sizeof field);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof field));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto after = makeBoxedPtr<const std::any*>(&place);
    revokeBoxedPtr(&place);
    EXPECT_EQ(after.address, before.address + 1) << "this process counts on";
    EXPECT_NE(field, before.address + 1) << "the child counted on from its parent's serials";
    EXPECT_GT(field, 0u);
    EXPECT_LT(field, std::uint64_t{1} << 53);
}
