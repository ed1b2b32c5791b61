// RPC futures: reading each answer form, what short, malformed, late, missing and error
// answers do to the waiting caller, and the checks that may end a wait early.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "TestBytes.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/remote/Deadlines.hpp"
#include "kestrum/remote/RPCFuture.hpp"
#include "util/Array.hpp"
#include "util/Vec2.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
std::stringstream streamOf(const std::string& hex)
{
    const Bytes bytes = hexBytes(hex);
    return std::stringstream(std::string(bytes.begin(), bytes.end()));
}

// The value a future yields for an answer whose bytes after the uuid are `hex`.
template <class T>
T answerWith(const std::string& hex)
{
    RPCFuture<T> answer(60s);
    auto reply = answer.handler();
    auto stream = streamOf(hex);
    reply.onReply(stream);
    return answer.get();
}

// The text of the error an answer ends in, once the callback has run.
template <class T>
std::string failureOf(const std::string& hex)
{
    RPCFuture<T> answer(60s);
    auto reply = answer.handler();
    auto stream = streamOf(hex);
    reply.onReply(stream);
    EXPECT_TRUE(answer.ready()) << "the caller would have waited for the deadline";
    try {
        answer.get();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(RPCFuture, ReadsEachAnswerForm)
{
    EXPECT_EQ(answerWith<std::uint64_t>("01 00 00 00 00 00 00 00"), 1u);
    EXPECT_EQ(answerWith<std::uint64_t>("00 01 00 00 00 00 00 00"), 256u);
    EXPECT_EQ(answerWith<std::int16_t>("FF FF"), -1);
    EXPECT_EQ(answerWith<float>("00 00 80 3F"), 1.0f);
    EXPECT_EQ(answerWith<char>("41"), 'A');
    EXPECT_EQ(answerWith<std::optional<std::uint16_t>>("01"), std::nullopt);
    EXPECT_EQ(answerWith<std::optional<std::uint16_t>>("00 34 12"), std::optional<std::uint16_t>(0x1234));
    EXPECT_EQ(answerWith<std::string>("00 00 00 00 00 00 00 00"), "");
    EXPECT_EQ(answerWith<std::vector<double>>("00 00 00 00 00 00 00 00"), std::vector<double>{});
    using U16Pair = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(answerWith<U16Pair>("01 00 02 00"), U16Pair(1, 2));
    using Bools = std::array<bool, 4>;
    EXPECT_EQ(answerWith<Bools>("01 00 00 01"), (Bools{true, false, false, true}));
    using Vec2i = util::Vec2<std::int32_t>;
    EXPECT_EQ(answerWith<Vec2i>("FF FF FF FF 02 00 00 00"), (Vec2i{-1, 2}));
    using Row = std::tuple<std::uint64_t, std::string, std::string>;
    EXPECT_EQ(answerWith<std::vector<Row>>("01 00 00 00 00 00 00 00  07 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00 "
                                           "61  00 00 00 00 00 00 00 00"),
              (std::vector<Row>{{7, "a", ""}}));
    const auto boxed = answerWith<BoxedPtr>("10 00 00 00 00 00 00 00  2A 00 00 00  01 00 00 00 00 00 00 00 54");
    EXPECT_EQ(boxed.address, 16u);
    EXPECT_EQ(boxed.pid, 42);
    EXPECT_EQ(boxed.type, "T");
    // Bytes behind a complete value are left alone.
    EXPECT_EQ(answerWith<std::uint16_t>("34 12 FF FF FF"), 0x1234);
}

TEST(RPCFuture, FixedArraysCarryNoCount)
{
    std::string hex;
    for (int i = 0; i < 256; ++i) hex += (i == 255 ? "07 00 00 00" : "00 00 00 00 ");
    const auto values = answerWith<std::array<std::uint32_t, 256>>(hex + " EE");
    EXPECT_EQ(values[255], 7u);
    EXPECT_EQ(values[0], 0u);
}

TEST(RPCFuture, ShortOrMalformedAnswersFailAtOnceWithTheReadError)
{
    EXPECT_EQ(failureOf<std::uint32_t>("01 02 03"), "Failed to read 4 bytes from input stream! Read 3");
    EXPECT_EQ(failureOf<std::optional<std::uint16_t>>("00 34"), "Failed to read 2 bytes from input stream! Read 1");
    // Counts that promise more than the answer holds allocate nothing.
    EXPECT_EQ(failureOf<std::vector<double>>("E8 03 00 00 00 00 00 00  00 00 00 00 00 00 F0 3F")
                  .rfind("Invalid size 1000", 0),
              0u);
    EXPECT_EQ(failureOf<std::string>("FF FF FF FF FF FF FF 7F 61").rfind("Invalid size", 0), 0u);
    EXPECT_EQ(failureOf<bool>("02"), "Invalid bool value 2 in input stream");
    EXPECT_EQ((failureOf<std::array<bool, 4>>)("01 00 05 01"), "Invalid bool value 5 in input stream");
}

TEST(RPCFuture, VoidIsFulfilledWhateverFollowsTheUuid)
{
    EXPECT_NO_THROW(answerWith<void>(""));
    EXPECT_NO_THROW(answerWith<void>("01 02 03"));
}

TEST(RPCFuture, AnErrorAnswerRaisesTheServersTextAtOnce)
{
    RPCFuture<std::uint32_t> answer(60s);
    auto reply = answer.handler();
    reply.onError(CallFailure::answered, "widget failure 4");
    const auto start = Clock::now();
    try {
        answer.get();
        ADD_FAILURE() << "no error";
    } catch (const RemoteError& e) {
        EXPECT_STREQ(e.what(), "widget failure 4");
    }
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST(RPCFuture, EachFailureEndsTheWaitAsAnErrorOfItsKindWithItsText)
{
    // A program tells a lost server and a late answer apart by kind; an error the server
    // answered carries its text only.
    enum class Kind { answered, lost, late };
    const struct {
        CallFailure failure;
        const char* text;
        Kind kind;
    } cases[] = {
        {CallFailure::answered, "The connection to the server node was lost", Kind::answered},
        {CallFailure::timedOut, "RPC timeout!", Kind::late},
        {CallFailure::connectionLost, "The connection to the server node was lost", Kind::lost},
        {CallFailure::unsent, "Node 4 cannot be reached: the message was not sent", Kind::lost},
        {CallFailure::ended, "The remote store was closed before the answer came", Kind::lost},
    };
    for (const auto& c : cases) {
        RPCFuture<std::uint32_t> answer(60s);
        answer.handler().onError(c.failure, c.text);
        try {
            answer.get();
            ADD_FAILURE() << c.text << ": no error";
        } catch (const ConnectionLost& e) {
            EXPECT_EQ(c.kind, Kind::lost) << c.text;
            EXPECT_STREQ(e.what(), c.text);
        } catch (const CallTimedOut& e) {
            EXPECT_EQ(c.kind, Kind::late) << c.text;
            EXPECT_STREQ(e.what(), c.text);
        } catch (const RemoteError& e) {
            EXPECT_EQ(c.kind, Kind::answered) << c.text;
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(RPCFuture, WithoutAnAnswerTheWaitEndsWithRpcTimeoutAtTheDeadline)
{
    RPCFuture<std::uint32_t> answer(50ms);
    auto reply = answer.handler(); // kept, never run: the answer is lost
    const auto start = Clock::now();
    try {
        answer.get();
        ADD_FAILURE() << "no error";
    } catch (const CallTimedOut& e) {
        EXPECT_STREQ(e.what(), "RPC timeout!");
    }
    EXPECT_GE(Clock::now() - start, 50ms);
    // The answer that comes later fulfils a promise nobody reads.
    auto stream = streamOf("01 00 00 00");
    EXPECT_NO_THROW(reply.onReply(stream));
}

TEST(RPCFuture, DroppedCallbacksWakeTheCallerWithABrokenPromise)
{
    RPCFuture<std::uint32_t> answer(60s);
    {
        auto reply = answer.handler();
    }
    const auto start = Clock::now();
    try {
        answer.get();
        ADD_FAILURE() << "no error";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST(RPCFuture, ASecondRunIsRefusedAndTheFirstValueStays)
{
    RPCFuture<std::uint16_t> answer(60s);
    auto reply = answer.handler();
    auto first = streamOf("01 00");
    auto second = streamOf("02 00");
    reply.onReply(first);
    EXPECT_THROW(reply.onReply(second), std::future_error);
    EXPECT_EQ(answer.get(), 1u);
}

TEST(RPCFuture, TheHandlerIsTakenOnce)
{
    RPCFuture<void> answer(60s);
    auto reply = answer.handler();
    EXPECT_THROW(answer.handler(), std::logic_error);
}

TEST(RPCFuture, DeadlinesAreCheckedAndCannotOverflowTheClock)
{
    EXPECT_THROW(remote::setDeadlines({-1ms, 1s, 1s}), std::invalid_argument);
    EXPECT_EQ(remote::deadlines().memberRead, 10s);
    RPCFuture<void> forever(Clock::duration::max());
    EXPECT_GT(forever.deadline(), Clock::now() + std::chrono::hours(24 * 300));
    auto reply = forever.handler();
    std::stringstream none;
    reply.onReply(none);
    EXPECT_NO_THROW(forever.get());
}

namespace {
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// What the wait check of the test in hand does at each of its calls.
std::function<void()> onWaitCheck;
std::atomic<int> waitChecks{0};
void countedWaitCheck()
{
    ++waitChecks;
    if (onWaitCheck) onWaitCheck();
}
} // namespace

// A thread's wait check runs between the slices of its waits: one that throws ends the wait
// with its exception long before the deadline, and the answer that comes afterwards finds
// its future gone and does no harm.
TEST(RPCFuture, AWaitCheckThatThrowsEndsTheWaitAndTheLateAnswerIsLetGo)
{
    waitChecks = 0;
    onWaitCheck = [] { throw Interrupted(); };
    std::optional<RPCFuture<std::uint32_t>> answer(std::in_place, 1h);
    auto reply = answer->handler();
    {
        const ScopedWaitCheck check(&countedWaitCheck);
        EXPECT_THROW(answer->get(), Interrupted);
    }
    EXPECT_EQ(waitChecks, 1);
    answer.reset();
    auto stream = streamOf("07 00 00 00");
    EXPECT_NO_THROW(reply.onReply(stream));
    onWaitCheck = nullptr;
}

// A check that lets the wait go on keeps it going until the answer; an answer there before
// the first slice ends costs no check at all; a nested scope without a check puts the
// outer one back when it ends.
TEST(RPCFuture, AWaitCheckThatLetsTheWaitGoOnSeesTheAnswer)
{
    waitChecks = 0;
    RPCFuture<std::uint32_t> answer(1h);
    auto reply = answer.handler();
    // The answer comes on the third check, from another thread.
    std::thread answering;
    onWaitCheck = [&] {
        if (waitChecks == 3)
            answering = std::thread([&] {
                auto stream = streamOf("05 00 00 00");
                reply.onReply(stream);
            });
    };
    const ScopedWaitCheck check(&countedWaitCheck);
    EXPECT_EQ(answer.get(), 5u);
    answering.join();
    EXPECT_GE(waitChecks, 3);

    waitChecks = 0;
    EXPECT_EQ(answerWith<std::uint64_t>("01 00 00 00 00 00 00 00"), 1u);
    EXPECT_EQ(waitChecks, 0);

    onWaitCheck = [] { throw Interrupted(); };
    RPCFuture<std::uint32_t> unchecked(200ms);
    auto lost = unchecked.handler();
    {
        const ScopedWaitCheck none(nullptr);
        EXPECT_THROW(unchecked.get(), RemoteError); // its deadline, unchecked
    }
    EXPECT_EQ(waitChecks, 0);
    RPCFuture<std::uint32_t> checkedAgain(1h);
    auto kept = checkedAgain.handler();
    EXPECT_THROW(checkedAgain.get(), Interrupted);
    onWaitCheck = nullptr;
}
