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
#include <utility>
#include <vector>

#include "ErrorText.hpp"
#include "PacketPool.hpp"
#include "tolvane/I2cReply.hpp"
#include "tolvane/OrderedReplyInbox.hpp"
#include "tolvane/ReplyInbox.hpp"
#include "tolvane/Tolvane.hpp"

using tolvane::HdrExtFmt;
using tolvane::Inbox;
using tolvane::NumberedReplyInbox;
using tolvane::OrderedReplyInbox;
using tolvane::PacketBufferPtr;
using tolvane::PacketQueue;
using tolvane::Sending;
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
              "is asked for until some come, or those given up have gone 30000 ms without (board unplugged or not "
              "answering?)");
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

namespace {

// The outgoing queue of a link the test runs by hand: requests' packets wait in it until
// the link takes them and settles them as sent or lost.
struct HandLink {
    PacketQueue queue;

    HandLink() { queue.watchDelivery(true); }
    // A request's packet, queued; where it went.
    Sending queue1()
    {
        return {&queue, queue.enqueue(Tolvane::getEmptyPacketBuffer())};
    }
    // The link takes every packet waiting and settles them.
    void run(bool sent)
    {
        std::size_t n = 0;
        while (queue.dequeue()) ++n;
        queue.settle(n, sent);
    }
};

// A sample of an ADC module as it counts them: the word is both its count and its value.
PacketBufferPtr counted(std::uint32_t count) { return untagged(count); }

OrderedReplyInbox::Counted countOf(const tolvane::PacketBuffer& p)
{
    if (p.count < 4) return {false, std::nullopt};
    return {true, tagOf(p)};
}

} // namespace

// A request that the link lost, or given up with its reply never come, no longer holds a
// place among those awaiting replies: once the link sends again, or the forget time has gone
// by since the requests left, the next request goes out and its reply is read. A request
// given up that has not left, or left within the forget time, keeps its number, and its
// reply, should it come, is let go.
TEST(ReplyInbox, RequestsWhoseRepliesCannotComeAreForgotten)
{
    for (const bool lostByTheLink : {true, false}) {
        SCOPED_TRACE(lostByTheLink ? "lost by the link" : "sent, and never answered");
        HandLink link;
        Numbered chip;
        for (std::size_t n = 0; n < NumberedReplyInbox::mostAwaited; ++n)
            chip.inbox.request([&](std::uint16_t number, Sending& sending) {
                chip.sent.push_back(number);
                sending = link.queue1();
            });
        EXPECT_FALSE(errorText<std::runtime_error>([&] { chip.take(); }, "").empty());
        EXPECT_EQ(errorText<std::runtime_error>([&] { chip.ask(); }),
                  "The test chip: 16384 requests await their replies, the most whose replies can be told apart; no "
                  "more is asked for until some come (they have not left yet: is the board's link running?)");
        link.run(!lostByTheLink);
        if (!lostByTheLink) {
            const std::string refused =
                "The test chip: 16384 requests await their replies, the most whose replies can be told apart; no "
                "more is asked for until some come, or those given up have gone 30000 ms without (board unplugged or "
                "not answering?)";
            EXPECT_EQ(errorText<std::runtime_error>([&] { chip.ask(); }), refused);
            // A late reply still finds its request, is let go, and makes room for one.
            chip.answer(chip.sent.back(), 1);
            EXPECT_EQ(chip.inbox.discarded(), 1u);
            chip.ask();
            EXPECT_EQ(errorText<std::runtime_error>([&] { chip.ask(); }), refused);
            EXPECT_FALSE(errorText<std::runtime_error>([&] { chip.take(); }, "").empty());
            chip.inbox.setForgetAfter(std::chrono::milliseconds(0));
        }
        const auto number = chip.ask();
        chip.answer(number, 42);
        EXPECT_EQ(chip.take(), std::vector<int>{42});
        EXPECT_EQ(chip.inbox.awaited(), 0u);
        for (std::size_t n = 0; n < NumberedReplyInbox::mostAwaited; ++n) chip.ask(); // every place free again
    }

    // Given up while its packet waits for the link: remembered however long that is.
    HandLink link;
    Numbered chip;
    chip.inbox.setForgetAfter(std::chrono::milliseconds(0));
    std::uint16_t waiting = 0;
    chip.inbox.request([&](std::uint16_t number, Sending& sending) {
        waiting = number;
        sending = link.queue1();
    });
    EXPECT_FALSE(errorText<std::runtime_error>([&] { chip.take(); }, "").empty());
    for (int n = 0; n < 70000; ++n) {
        const auto number = chip.ask();
        ASSERT_NE(number, waiting) << "handed out again while its request may still leave";
        chip.answer(number, 7);
        ASSERT_EQ(chip.take(), std::vector<int>{7});
    }
    link.run(true);
    chip.answer(waiting, 9);
    EXPECT_EQ(chip.inbox.discarded(), 1u) << "let go as its given-up request's";
}

// A request whose send raised while its packet was being written may reach the board: it is
// given up, not forgotten, so that its reply, should it come, is let go instead of answering
// the next request; once the link settles it as lost, it answers none.
TEST(ReplyInbox, ARequestThatMayHaveLeftWhenItsSendRaisedIsGivenUp)
{
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "its reply comes" : "the link loses it");
        HandLink link;
        OrderedReplyInbox module("The test module", Inbox::defaultBound, countOf);
        module.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
        EXPECT_THROW(module.request([&](Sending& sending) {
            sending = link.queue1();
            link.queue.dequeue(); // being written
            throw std::runtime_error("the link sent nothing in time");
        }),
                     std::runtime_error);
        EXPECT_EQ(module.awaited(), 0u);
        if (arrives) {
            link.queue.settle(1, true);
            module.deliver(counted(1)); // its late reply
        } else {
            link.queue.settle(1, false);
        }
        module.request([] {});
        module.deliver(counted(arrives ? 2 : 1));
        std::vector<std::uint32_t> got;
        for (const auto& packet : module.claim().take()) got.push_back(tagOf(*packet));
        EXPECT_EQ(got, std::vector<std::uint32_t>{arrives ? 2u : 1u});
    }
}

// Replies that carry their sender's count: a gap in the count says how many never came, and
// that many of the oldest requests answer none, so that one reply lost on its way costs its
// own read and no later one. A count that moves back or past every request tells nothing;
// packets that are no reply take no request's place.
TEST(ReplyInbox, AGapInTheRepliesCountSaysWhichRequestsWillNotBeAnswered)
{
    OrderedReplyInbox module("The test module", Inbox::defaultBound, countOf);
    module.setReplyTimeout(std::chrono::milliseconds(20));
    const auto read = [&]() -> std::vector<std::uint32_t> {
        std::vector<std::uint32_t> got;
        for (const auto& packet : module.claim().take()) got.push_back(tagOf(*packet));
        return got;
    };
    module.request([] {});
    module.deliver(counted(0));
    EXPECT_EQ(read(), std::vector<std::uint32_t>{0});

    module.request([] {}); // its reply, number 1, is lost on the way
    EXPECT_EQ(errorText<std::runtime_error>(read),
              "The test module: 1 of 1 replies did not come within 20 ms (board unplugged or not answering?)");
    for (std::uint32_t shot = 2; shot < 12; ++shot) {
        module.request([] {});
        module.deliver(counted(shot));
        ASSERT_EQ(read(), std::vector<std::uint32_t>{shot});
    }

    // Lost while its read still waits: the read raises, saying so.
    module.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
    module.request([] {});
    module.request([] {});
    module.deliver(counted(13));
    EXPECT_EQ(errorText<std::runtime_error>(read),
              "The test module: 1 of 2 replies were lost on their way and will not come");
    module.request([] {});
    module.deliver(counted(14));
    EXPECT_EQ(read(), std::vector<std::uint32_t>{14});

    // A packet that is no reply is let go where it comes.
    module.request([] {});
    auto noReply = Tolvane::getRawPacketBuffer(7, HdrExtFmt::action, PktFmt::extended);
    noReply->push_back(1, 2);
    module.deliver(std::move(noReply));
    module.deliver(counted(15));
    EXPECT_EQ(read(), std::vector<std::uint32_t>{15});
    // A count that went back (the module began again) answers the oldest request as ever.
    module.request([] {});
    module.deliver(counted(3));
    EXPECT_EQ(read(), std::vector<std::uint32_t>{3});
    EXPECT_EQ(module.discarded(), 2u) << "the reply of the read that raised, and the packet that is none";
}

// A request given up because its send raised while its packet was being written is no later
// read's: the next read waits for its own request alone, and the late reply is let go.
TEST(ReplyInbox, ARequestGivenUpWhenItsSendRaisedIsClaimedByNoLaterRead)
{
    HandLink link;
    Numbered chip;
    chip.inbox.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
    std::uint16_t raised = 0;
    EXPECT_THROW(chip.inbox.request([&](std::uint16_t number, Sending& sending) {
        raised = number;
        sending = link.queue1();
        link.queue.dequeue(); // being written
        throw std::runtime_error("the link sent nothing in time");
    }),
                 std::runtime_error);
    const auto number = chip.ask();
    chip.answer(number, 5);
    EXPECT_EQ(chip.take(), std::vector<int>{5});
    link.queue.settle(1, true);
    chip.answer(raised, 9);
    EXPECT_EQ(chip.inbox.discarded(), 1u);
    EXPECT_EQ(chip.inbox.awaited(), 0u);
}

// A restart of the sender: a reply is from before it while the telling has not left, while
// nothing sent after it has, or while its count goes on from the count before; numbered 0
// with no count known, while a request that had left before may still be answered. A reply
// from before goes to a read that claimed its request before the restart, or is let go; the
// first reply from after it ends the requests from before. A telling the link lost restarts
// nothing.
TEST(ReplyInbox, NothingFromBeforeARestartIsHandedToALaterRead)
{
    struct Module {
        HandLink link;
        OrderedReplyInbox inbox{"The test module", Inbox::defaultBound, countOf};
        Module() { inbox.setReplyTimeout(std::chrono::seconds(30)); } // only a read that waits in vain takes this long
        void ask()
        {
            inbox.request([&](Sending& sending) { sending = link.queue1(); });
        }
        void tell() { inbox.restart(link.queue1()); }
        std::vector<std::uint32_t> take(ReplyClaim& claim)
        {
            std::vector<std::uint32_t> tags;
            for (const auto& packet : claim.take()) tags.push_back(tagOf(*packet));
            return tags;
        }
        std::vector<std::uint32_t> read()
        {
            auto claim = inbox.claim();
            return take(claim);
        }
    };
    {
        SCOPED_TRACE("a packet kept unasked, and a reply while the telling has not left");
        Module m;
        m.inbox.deliver(counted(5));
        m.ask();
        m.tell();
        m.inbox.deliver(counted(6)); // the request's, before the telling
        m.ask();
        m.link.run(true);
        m.inbox.deliver(counted(0));
        EXPECT_EQ(m.read(), std::vector<std::uint32_t>{0});
        EXPECT_EQ(m.inbox.discarded(), 2u);
    }
    {
        SCOPED_TRACE("numbered 0, no count known, the request before gone out");
        Module m;
        m.ask();
        m.link.run(true);
        m.tell();
        m.ask();
        m.link.run(true);
        m.inbox.deliver(counted(0)); // the first request's
        m.inbox.deliver(counted(0));
        EXPECT_EQ(m.read(), std::vector<std::uint32_t>{0});
        EXPECT_EQ(m.inbox.discarded(), 1u);
    }
    {
        SCOPED_TRACE("told twice, no reply between");
        Module m;
        m.ask();
        m.link.run(true);
        m.tell();
        m.tell();
        m.ask();
        m.link.run(true);
        m.inbox.deliver(counted(2)); // the first request's: no count after a restart begins past 0
        m.inbox.deliver(counted(0));
        EXPECT_EQ(m.read(), std::vector<std::uint32_t>{0});
    }
    {
        SCOPED_TRACE("a read claimed before, its reply from before");
        Module m;
        m.ask();
        m.link.run(true);
        ReplyClaim claim = m.inbox.claim();
        m.tell();
        m.ask();
        m.link.run(true);
        m.inbox.deliver(counted(8));
        m.inbox.deliver(counted(0));
        EXPECT_EQ(m.take(claim), std::vector<std::uint32_t>{8});
        EXPECT_EQ(m.read(), std::vector<std::uint32_t>{0});
    }
    {
        SCOPED_TRACE("a read claimed before, its request dropped with the restart");
        Module m;
        m.ask(); // goes out with the telling
        ReplyClaim claim = m.inbox.claim();
        m.tell();
        m.ask();
        m.link.run(true);
        m.inbox.deliver(counted(0));
        EXPECT_EQ(errorText<std::runtime_error>([&] { m.take(claim); }),
                  "The test module: 1 of 1 replies were lost on their way and will not come");
        EXPECT_EQ(m.read(), std::vector<std::uint32_t>{0});
    }
    {
        SCOPED_TRACE("the telling lost by the link while it was written");
        Module m;
        m.ask();
        m.inbox.deliver(counted(3)); // come, and not read
        m.ask();
        m.link.run(true);
        m.tell();
        m.link.queue.dequeue();
        m.ask();
        m.link.queue.settle(1, false); // the telling
        m.link.run(true);
        m.inbox.deliver(counted(4)); // the second request's: the count goes on
        m.inbox.deliver(counted(5));
        EXPECT_EQ(m.read(), std::vector<std::uint32_t>{5});
        EXPECT_EQ(m.inbox.discarded(), 2u);
    }
}
