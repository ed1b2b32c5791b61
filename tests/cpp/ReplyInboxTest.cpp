// The replies to read requests: matched to their requests by the numbers the requests
// carry (as the I2C drivers' are), or, for packets that carry none, by order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorText.hpp"
#include "PacketPool.hpp"
#include "tolvane/I2cReply.hpp"
#include "tolvane/ReplyInbox.hpp"
#include "tolvane/Tolvane.hpp"

using tolvane::HdrExtFmt;
using tolvane::Inbox;
using tolvane::NumberedReplyInbox;
using tolvane::OrderedReplyInbox;
using tolvane::PacketBufferPtr;
using tolvane::PktFmt;
using tolvane::ReplyClaim;
using tolvane::Tolvane;
using pooltest::buffersOut;
using pooltest::tagOf;
using testsupport::errorText;

namespace {

// An I2C read reply of slave 0x40 with this tag and one data byte.
PacketBufferPtr i2cReply(std::uint32_t tag, std::uint8_t value)
{
    auto p = Tolvane::getEmptyPacketBuffer();
    p->header = 0x0E004100u | 8u | 8u << 16;
    p->push_back(0x40, 4);
    p->push_back(tag, 4);
    p->push_back(value, 1);
    return p;
}

// A packet of a module whose replies carry nothing of their request; one payload word tags it.
PacketBufferPtr untagged(std::uint32_t value)
{
    auto p = Tolvane::getRawPacketBuffer(7, HdrExtFmt::action, PktFmt::extended);
    p->push_back(value, 4);
    p->prepToSend();
    return p;
}

std::vector<int> values(std::deque<PacketBufferPtr> replies)
{
    std::vector<int> out;
    for (const auto& packet : replies) out.push_back(packet->payload[8]);
    return out;
}

// An inbox of numbered replies and the numbers its requests went out with.
struct Numbered {
    NumberedReplyInbox inbox;
    std::vector<std::uint16_t> sent;

    explicit Numbered(std::size_t bound = Inbox::replyBound) : inbox("The test chip", bound, tolvane::replySequence)
    {
        inbox.setReplyTimeout(std::chrono::milliseconds(20));
    }
    // A request; its number.
    std::uint16_t ask()
    {
        inbox.request([&](std::uint16_t number) { sent.push_back(number); });
        return sent.back();
    }
    void answer(std::uint16_t number, std::uint8_t value)
    {
        inbox.deliver(i2cReply(tolvane::requestTag(number, 0x0101), value));
    }
    std::vector<int> take() { return values(inbox.claim().take()); }
};

// An inbox of replies in order, each packet tagged with its one payload word.
struct Ordered {
    OrderedReplyInbox inbox{"The test module", Inbox::defaultBound};

    Ordered() { inbox.setReplyTimeout(std::chrono::milliseconds(20)); }
    void ask()
    {
        inbox.request([] {});
    }
    void answer(std::uint32_t value) { inbox.deliver(untagged(value)); }
    std::vector<std::uint32_t> take()
    {
        std::vector<std::uint32_t> tags;
        for (const auto& packet : inbox.claim().take()) tags.push_back(tagOf(*packet));
        return tags;
    }
};


} // namespace

// Replies come in any order; a read returns those of its requests in request order. A reply
// that came before its read began waits for it; packets that answer no request are let go.
TEST(ReplyInbox, AReadReturnsTheRepliesOfItsOwnRequestsInRequestOrder)
{
    Numbered chip;
    EXPECT_TRUE(chip.take().empty()) << "nothing asked: nothing to wait for";
    const auto a = chip.ask(), b = chip.ask(), c = chip.ask();
    EXPECT_EQ(chip.inbox.awaited(), 3u);
    chip.answer(c, 3);
    chip.answer(a, 1);
    chip.answer(static_cast<std::uint16_t>(c + 100), 9); // of no request
    chip.inbox.deliver(untagged(5));                     // no reply at all
    chip.answer(b, 2);
    chip.answer(b, 8); // a second reply to one request
    EXPECT_EQ(chip.inbox.unread(), 3u);
    const auto before = buffersOut();
    EXPECT_EQ(chip.take(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(chip.inbox.discarded(), 3u);
    EXPECT_EQ(chip.inbox.awaited(), 0u);
    EXPECT_EQ(buffersOut(), before - 3) << "every packet is back in the pool";

    const auto d = chip.ask();
    chip.answer(d, 4);
    const auto e = chip.ask();
    chip.answer(e, 5);
    EXPECT_EQ(chip.take(), (std::vector<int>{4, 5}));

    const auto f = chip.ask();
    EXPECT_EQ(errorText<std::runtime_error>([&] { chip.take(); }),
              "The test chip: 1 of 1 replies did not come within 20 ms (board unplugged or not answering?)");
    EXPECT_EQ(chip.inbox.awaited(), 0u) << "given up";
    chip.answer(f, 6);
    EXPECT_TRUE(chip.take().empty()) << "a late reply is no later read's";
    EXPECT_EQ(chip.inbox.discarded(), 4u);
}

// Numbers are 16 bits: past 65535 they begin again, and a number whose request is given up
// is not handed out again while its reply may still come, however many are given up and
// however many numbers go by, so that a late reply never answers a later request.
TEST(ReplyInbox, ANumberIsNotHandedOutAgainWhileAReplyToItMayCome)
{
    Numbered chip;
    std::vector<std::uint16_t> givenUp;
    for (int n = 0; n < 1100; ++n) givenUp.push_back(chip.ask());
    EXPECT_EQ(errorText<std::runtime_error>([&] { chip.take(); }),
              "The test chip: 1100 of 1100 replies did not come within 20 ms (board unplugged or not answering?)");
    chip.inbox.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
    std::size_t reused = 0, wrapped = 0;
    std::uint16_t previous = givenUp.back();
    for (int n = 0; n < 65536 + 10; ++n) {
        const auto number = chip.ask();
        reused += std::find(givenUp.begin(), givenUp.end(), number) != givenUp.end();
        wrapped += number < previous;
        previous = number;
        chip.answer(number, static_cast<std::uint8_t>(n));
        ASSERT_EQ(chip.take(), std::vector<int>{n & 0xFF});
    }
    EXPECT_EQ(reused, 0u);
    EXPECT_EQ(wrapped, 1u);

    // The late replies come while later requests wait for theirs.
    std::vector<std::uint16_t> open;
    for (int n = 0; n < 2000; ++n) open.push_back(chip.ask());
    for (const auto number : givenUp) chip.answer(number, 1);
    for (const auto number : open) chip.answer(number, 2);
    EXPECT_EQ(chip.take(), std::vector<int>(open.size(), 2));
    EXPECT_EQ(chip.inbox.discarded(), givenUp.size());
    EXPECT_EQ(chip.inbox.awaited(), 0u);
}

// Requests awaiting replies are bounded well within the numbers: past the bound a request is
// refused at once, before anything is sent, and saying why; once replies come, requests go
// out again.
TEST(ReplyInbox, ARequestPastTheMostAwaitedIsRefusedAtOnce)
{
    Numbered chip;
    for (std::size_t n = 0; n < NumberedReplyInbox::mostAwaited; ++n) chip.ask();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorText<std::runtime_error>([&] { chip.ask(); }),
              "The test chip: 16384 requests await their replies, the most whose replies can be told apart; no more "
              "is asked for until some come (board unplugged or not answering?)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "refused at once";
    EXPECT_EQ(chip.sent.size(), NumberedReplyInbox::mostAwaited) << "nothing sent";

    // The oldest were given up for the bound of unread requests: a reply of one of them is
    // let go and counted as dropped, and makes room for one request.
    chip.answer(chip.sent.front(), 1);
    EXPECT_EQ(chip.inbox.dropped(), 1u);
    chip.ask();
    EXPECT_FALSE(errorText<std::runtime_error>([&] { chip.ask(); }, "").empty());
    for (std::size_t n = 1; n < chip.sent.size(); ++n) chip.answer(chip.sent[n], static_cast<std::uint8_t>(n));
    chip.inbox.setReplyTimeout(std::chrono::seconds(30));
    const auto read = chip.take();
    ASSERT_EQ(read.size(), Inbox::replyBound) << "the newest requests nobody read";
    EXPECT_EQ(read.back(), static_cast<std::uint8_t>(chip.sent.size() - 1));
    EXPECT_EQ(chip.inbox.dropped(), NumberedReplyInbox::mostAwaited + 1 - Inbox::replyBound);
}

// Requests that nobody reads are bounded: past the bound the oldest is given up, with its
// reply whether it came or is still to come, and counted as dropped; the bound never keeps a
// request whose reply was let go, so a read waits for none that cannot come.
TEST(ReplyInbox, RequestsNobodyReadsAreBoundedWithTheirReplies)
{
    Numbered chip(4);
    for (int n = 0; n < 6; ++n) chip.answer(chip.ask(), static_cast<std::uint8_t>(n));
    EXPECT_EQ(chip.inbox.dropped(), 2u);
    EXPECT_EQ(chip.take(), (std::vector<int>{2, 3, 4, 5}));

    for (int n = 0; n < 6; ++n) chip.ask();
    for (const int n : {6, 8, 9, 10}) chip.answer(chip.sent[n], static_cast<std::uint8_t>(n));
    EXPECT_EQ(errorText<std::runtime_error>([&] { chip.take(); }),
              "The test chip: 1 of 4 replies did not come within 20 ms (board unplugged or not answering?)");
    EXPECT_EQ(chip.inbox.dropped(), 3u) << "the reply of a request given up for the bound";
    EXPECT_EQ(chip.inbox.discarded(), 3u) << "those of the read that gave up";
    chip.answer(chip.sent[7], 7);
    chip.answer(chip.sent[11], 11);
    const auto next = chip.ask();
    chip.answer(next, 12);
    EXPECT_EQ(chip.take(), std::vector<int>{12});
    EXPECT_EQ(chip.inbox.dropped(), 4u);
    EXPECT_EQ(chip.inbox.discarded(), 4u);
}

// A read over several inboxes claims each first: when one raises, the other's claim goes
// untaken and gives its requests up, so that no later read is handed what came for it.
TEST(ReplyInbox, AClaimLetGoUntakenGivesUpItsRequests)
{
    Numbered first, second;
    first.ask();
    second.answer(second.ask(), 1);
    const auto read = [&] {
        ReplyClaim a = first.inbox.claim();
        ReplyClaim b = second.inbox.claim();
        first.ask(); // after the claims: the next read's
        a.take();
        b.take();
    };
    EXPECT_NE(errorText<std::runtime_error>(read, "").find("1 of 1 replies did not come"), std::string::npos);
    EXPECT_EQ(second.inbox.unread(), 0u);
    EXPECT_EQ(second.inbox.discarded(), 1u);
    first.answer(first.sent[1], 2);
    second.ask();
    second.answer(second.sent[1], 3);
    EXPECT_EQ(first.take(), std::vector<int>{2});
    EXPECT_EQ(second.take(), std::vector<int>{3});

    // Taken once: a second take has nothing, and a claim moved from gives up nothing.
    second.ask();
    second.answer(second.sent[2], 4);
    ReplyClaim claim = second.inbox.claim();
    ReplyClaim moved = std::move(claim);
    EXPECT_TRUE(claim.take().empty());
    EXPECT_EQ(values(moved.take()), std::vector<int>{4});
    EXPECT_TRUE(moved.take().empty());
}

// A request whose sending failed is forgotten, its reply let go should it have come
// meanwhile; nothing waits for it.
TEST(ReplyInbox, ARequestThatWasNotSentIsForgotten)
{
    Numbered chip;
    EXPECT_THROW(chip.inbox.request([](std::uint16_t) { throw std::runtime_error("not sent"); }), std::runtime_error);
    EXPECT_EQ(chip.inbox.awaited(), 0u);
    EXPECT_THROW(chip.inbox.request([&](std::uint16_t number) {
        chip.answer(number, 1); // answered before its call raised
        throw std::runtime_error("not delivered");
    }),
                 std::runtime_error);
    EXPECT_EQ(chip.inbox.unread(), 0u);
    EXPECT_EQ(chip.inbox.discarded(), 1u);
    chip.inbox.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
    EXPECT_TRUE(chip.take().empty());

    Ordered module;
    EXPECT_THROW(module.inbox.request([] { throw std::runtime_error("not sent"); }), std::runtime_error);
    module.inbox.setReplyTimeout(std::chrono::seconds(30));
    EXPECT_TRUE(module.take().empty());
    module.answer(1);
    EXPECT_EQ(module.take(), std::vector<std::uint32_t>{1}) << "answers no request";
}

// Without numbers, a packet answers the oldest request whose reply has not come, given up
// or not: a late reply is let go even when it comes after the next request, and the next
// read gets its own. A packet that comes while no request awaits its reply goes to the next
// read; every packet is returned once, in arrival order, or counted as let go.
TEST(ReplyInbox, WithoutNumbersALateReplyAnswersItsOwnGivenUpRequest)
{
    Ordered module;
    module.answer(1); // asked for by nobody
    EXPECT_EQ(module.take(), std::vector<std::uint32_t>{1});

    module.ask();
    module.ask();
    module.answer(2);
    EXPECT_EQ(errorText<std::runtime_error>([&] { module.take(); }),
              "The test module: 1 of 2 replies did not come within 20 ms (board unplugged or not answering?)");
    EXPECT_EQ(module.inbox.discarded(), 1u) << "what came goes with the read that gave up";
    EXPECT_EQ(module.inbox.awaited(), 0u);

    module.ask();
    module.answer(3); // late: the given-up request's
    module.answer(4);
    module.inbox.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
    EXPECT_EQ(module.take(), std::vector<std::uint32_t>{4});
    EXPECT_EQ(module.inbox.discarded(), 2u);

    module.ask();
    module.ask();
    module.answer(5);
    module.answer(6);
    module.answer(7); // beyond the requests
    module.ask();
    module.answer(8);
    EXPECT_EQ(module.take(), (std::vector<std::uint32_t>{5, 6, 7, 8}));

    // Reads faster than the replies: each reply comes after the next request, and each read
    // waits for its own instead of returning the one before.
    module.inbox.setReplyTimeout(std::chrono::milliseconds(20));
    module.ask();
    EXPECT_FALSE(errorText<std::runtime_error>([&] { module.take(); }, "").empty());
    for (std::uint32_t shot = 11; shot < 15; ++shot) {
        module.ask();
        module.answer(shot - 1);
        EXPECT_EQ(errorText<std::runtime_error>([&] { module.take(); }),
                  "The test module: 1 of 1 replies did not come within 20 ms (board unplugged or not answering?)");
    }
    module.ask();
    module.answer(14);
    module.answer(15);
    module.inbox.setReplyTimeout(std::chrono::seconds(30));
    EXPECT_EQ(module.take(), std::vector<std::uint32_t>{15});

    // Past the bound, the oldest unread packets are let go and counted as dropped.
    OrderedReplyInbox small("The small module", 2);
    for (std::uint32_t n = 0; n < 3; ++n) small.deliver(untagged(n));
    EXPECT_EQ(small.dropped(), 1u);
    std::vector<std::uint32_t> kept;
    for (const auto& packet : small.claim().take()) kept.push_back(tagOf(*packet));
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{1, 2}));
}
