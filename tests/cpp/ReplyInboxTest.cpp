// The replies to read requests: matched to their requests by the sequence numbers the
// requests carry (as the I2C drivers' are), or, for packets that carry none, by order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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
using tolvane::PacketBufferPtr;
using tolvane::PktFmt;
using tolvane::ReplyInbox;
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

// An inbox of numbered replies and the numbers its requests went out with.
struct Numbered {
    ReplyInbox inbox;
    std::vector<std::uint16_t> sent;

    explicit Numbered(std::size_t bound = Inbox::replyBound) : inbox(bound, tolvane::replySequence)
    {
        inbox.setReplyTimeout(std::chrono::milliseconds(20));
    }
    // A request; its sequence number.
    std::uint16_t ask()
    {
        inbox.request([&](std::uint16_t sequence) { sent.push_back(sequence); });
        return sent.back();
    }
    void answer(std::uint16_t sequence, std::uint8_t value)
    {
        inbox.enqueue(i2cReply(tolvane::requestTag(sequence, 0x0101), value));
    }
    std::vector<int> take()
    {
        std::vector<int> values;
        for (const auto& packet : inbox.takeReplies("The test chip")) values.push_back(packet->payload[8]);
        return values;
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
    chip.inbox.enqueue(untagged(5));                     // no reply at all
    chip.answer(b, 2);
    const auto before = buffersOut();
    EXPECT_EQ(chip.take(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(chip.inbox.discarded(), 2u);
    EXPECT_EQ(chip.inbox.awaited(), 0u);
    EXPECT_EQ(buffersOut(), before - 5) << "every packet is back in the pool";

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
    EXPECT_EQ(chip.inbox.discarded(), 3u);
}

// Sequence numbers are 16 bits: past 65535 they begin again, and a number whose request is
// remembered as given up is not handed out again, so its late reply still finds no request.
TEST(ReplyInbox, SequenceNumbersBeginAgainWithoutReusingARememberedOne)
{
    Numbered chip;
    const auto givenUp = chip.ask();
    EXPECT_NE(errorText<std::runtime_error>([&] { chip.take(); }), "no error");
    chip.inbox.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
    std::size_t reused = 0, wrapped = 0;
    std::uint16_t previous = givenUp;
    for (int n = 0; n < 65536 + 10; ++n) {
        const auto sequence = chip.ask();
        reused += sequence == givenUp;
        wrapped += sequence < previous;
        previous = sequence;
        chip.answer(sequence, static_cast<std::uint8_t>(n));
        ASSERT_EQ(chip.take(), std::vector<int>{n & 0xFF});
    }
    EXPECT_EQ(reused, 0u);
    EXPECT_EQ(wrapped, 1u);
    const auto open = chip.ask();
    chip.answer(givenUp, 1);
    chip.answer(open, 2);
    EXPECT_EQ(chip.take(), std::vector<int>{2});
    EXPECT_EQ(chip.inbox.discarded(), 1u);

    // Past the given-up requests it remembers, the oldest is forgotten: a reply of it is still
    // of no open request.
    chip.inbox.setReplyTimeout(std::chrono::milliseconds(20));
    std::vector<std::uint16_t> many;
    for (std::size_t n = 0; n < ReplyInbox::keptGivenUp + 5; ++n) many.push_back(chip.ask());
    EXPECT_NE(errorText<std::runtime_error>([&] { chip.take(); }), "no error");
    for (const auto sequence : many) chip.answer(sequence, 7);
    const auto next = chip.ask();
    chip.answer(next, 8);
    chip.inbox.setReplyTimeout(std::chrono::seconds(30));
    EXPECT_EQ(chip.take(), std::vector<int>{8});
    EXPECT_EQ(chip.inbox.discarded(), 1u + many.size());
}

// Requests that nobody reads are bounded: past the bound the oldest is given up, and its reply
// counts as dropped.
TEST(ReplyInbox, RequestsNobodyReadsAreBounded)
{
    Numbered chip(4);
    for (int n = 0; n < 6; ++n) chip.ask();
    for (const int n : {0, 2, 3, 4}) chip.answer(chip.sent[n], static_cast<std::uint8_t>(n));
    EXPECT_EQ(errorText<std::runtime_error>([&] { chip.take(); }),
              "The test chip: 1 of 4 replies did not come within 20 ms (board unplugged or not answering?)");
    EXPECT_EQ(chip.inbox.dropped(), 1u);
    EXPECT_EQ(chip.inbox.discarded(), 3u) << "those of the read that gave up";
    chip.answer(chip.sent[1], 1);
    chip.answer(chip.sent[5], 5);
    const auto next = chip.ask();
    chip.answer(next, 6);
    EXPECT_EQ(chip.take(), std::vector<int>{6});
    EXPECT_EQ(chip.inbox.dropped(), 2u);
    EXPECT_EQ(chip.inbox.discarded(), 4u);
}

// Without numbers, a packet answers the oldest open request, and one that comes while none is
// open goes to the next read; a read that gives up forgets its requests. The counts stay
// exact however late a reply comes, and every packet is returned once, in arrival order.
TEST(ReplyInbox, WithoutNumbersPacketsAnswerRequestsInOrderAndEachIsReturnedOnce)
{
    ReplyInbox inbox(Inbox::defaultBound);
    inbox.setReplyTimeout(std::chrono::milliseconds(20));
    const auto take = [&] {
        std::vector<std::uint32_t> tags;
        for (const auto& packet : inbox.takeReplies("The test module")) tags.push_back(tagOf(*packet));
        return tags;
    };
    const auto ask = [&] { inbox.request([](std::uint16_t) {}); };

    inbox.enqueue(untagged(1)); // asked for by nobody
    EXPECT_EQ(take(), std::vector<std::uint32_t>{1});

    ask();
    ask();
    inbox.enqueue(untagged(2));
    EXPECT_EQ(errorText<std::runtime_error>([&] { take(); }),
              "The test module: 1 of 2 replies did not come within 20 ms (board unplugged or not answering?)");
    EXPECT_EQ(inbox.discarded(), 1u) << "what came goes with the read that gave up";
    EXPECT_EQ(inbox.awaited(), 0u);

    inbox.enqueue(untagged(3)); // late: no request is open
    ask();
    inbox.enqueue(untagged(4));
    inbox.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
    EXPECT_EQ(take(), (std::vector<std::uint32_t>{3, 4}));
    ask();
    ask();
    inbox.enqueue(untagged(5));
    inbox.enqueue(untagged(6));
    inbox.enqueue(untagged(7)); // beyond the requests
    EXPECT_EQ(take(), (std::vector<std::uint32_t>{5, 6, 7}));

    // A packet that the full queue let go answers its request all the same.
    ReplyInbox small(2);
    small.setReplyTimeout(std::chrono::seconds(30));
    for (int n = 0; n < 3; ++n) small.request([](std::uint16_t) {});
    for (std::uint32_t n = 0; n < 3; ++n) small.enqueue(untagged(n));
    EXPECT_EQ(small.takeReplies("The small module").size(), 2u);
    EXPECT_EQ(small.dropped(), 1u);
}

// A request whose sending failed is not awaited.
TEST(ReplyInbox, ARequestThatWasNotSentIsNotAwaited)
{
    for (const bool numbered : {true, false}) {
        ReplyInbox inbox(Inbox::replyBound, numbered ? ReplyInbox::Numbering(tolvane::replySequence) : nullptr);
        EXPECT_THROW(inbox.request([](std::uint16_t) { throw std::runtime_error("not sent"); }), std::runtime_error);
        EXPECT_EQ(inbox.awaited(), 0u);
        inbox.setReplyTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
        EXPECT_TRUE(inbox.takeReplies("The test chip").empty());
    }
}
