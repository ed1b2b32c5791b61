#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <thread>
#include <vector>

#include "TestBytes.hpp"
#include "ForkedChildren.hpp"
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/JsonState.hpp"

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
