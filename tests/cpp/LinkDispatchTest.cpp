// Packet queues, the hub's dispatch table and the reader/writer's packet dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PacketPool.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/RowName.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketDispatcher.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReceivedQueue.hpp"
#include "tolvane/Tolvane.hpp"

// A board whose row a failed call is named by.
namespace linktest {
struct Board {
    void resetAll() {}
};
} // namespace linktest
KESTRUM_METHODS(linktest::Board, "linktest::Board", (), KESTRUM_FUNCTION(resetAll));

using tolvane::HdrExtFmt;
using tolvane::PacketBufferPtr;
using tolvane::PacketDispatcher;
using tolvane::PacketQueue;
using tolvane::PktFmt;
using tolvane::Tolvane;
using pooltest::buffersOut;
using pooltest::tagOf;

namespace {

// A finished packet whose one payload word tags it.
PacketBufferPtr tagged(std::uint8_t moduleId, PktFmt fmt, std::uint32_t tag)
{
    auto p = Tolvane::getRawPacketBuffer(moduleId, HdrExtFmt::action, fmt);
    p->push_back(tag, 4);
    p->prepToSend();
    return p;
}

std::vector<std::uint32_t> drainTags(PacketQueue& q)
{
    std::vector<std::uint32_t> tags;
    while (auto p = q.dequeue()) tags.push_back(tagOf(**p));
    return tags;
}

} // namespace

TEST(PacketQueue, KeepsEachProducersOrderWhileOneConsumerDrainsIt)
{
    PacketQueue queue;
    EXPECT_FALSE(queue.dequeue().has_value());
    EXPECT_EQ(queue.peekUnsafe(), nullptr);

    constexpr std::uint32_t producers = 4, perProducer = 3000;
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < producers; ++t)
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < perProducer; ++i) queue.enqueue(tagged(2, PktFmt::raw, t << 24 | i));
        });
    std::vector<std::uint32_t> next(producers, 0);
    std::uint32_t taken = 0, outOfOrder = 0, peekedOther = 0;
    while (taken < producers * perProducer) {
        tolvane::PacketBuffer* front = queue.peekUnsafe();
        auto p = queue.dequeue();
        if (!p) {
            std::this_thread::yield();
            continue;
        }
        if (front && front != p->get()) ++peekedOther; // a packet seen is the next one out
        const std::uint32_t tag = tagOf(**p);
        if ((tag & 0xFFFFFF) != next[tag >> 24]++) ++outOfOrder;
        ++taken;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(peekedOther, 0u);
    EXPECT_EQ(next, std::vector<std::uint32_t>(producers, perProducer));
    EXPECT_FALSE(queue.dequeue().has_value());
    queue.enqueue(tagged(2, PktFmt::raw, 7)); // still usable
    EXPECT_EQ(drainTags(queue), std::vector<std::uint32_t>{7});
}

TEST(PacketQueue, ClearAndDestructionReturnEveryPacketToThePool)
{
    const std::int64_t before = buffersOut();
    {
        PacketQueue queue;
        for (std::uint32_t i = 0; i < 3; ++i) queue.enqueue(tagged(2, PktFmt::raw, i));
        EXPECT_EQ(buffersOut(), before + 3);
        queue.clear();
        EXPECT_EQ(queue.size(), 0u);
        EXPECT_EQ(buffersOut(), before);
        for (std::uint32_t i = 0; i < 2; ++i) queue.enqueue(tagged(2, PktFmt::raw, i));
        EXPECT_EQ(buffersOut(), before + 2);
    }
    EXPECT_EQ(buffersOut(), before);
}

// What a producer learns of its packets, by what the queue's consumer did before the
// producer came to wait: a link stopped or a packet lost meanwhile is never read as sent.
TEST(PacketQueue, DeliveryIsWhatHappenedToThePacketsHoweverLateTheProducerWaits)
{
    using Delivery = PacketQueue::Delivery;
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::function<void(PacketQueue&, const std::function<std::uint64_t()>&)> steps;
        Delivery delivery;
    };
    const Case cases[] = {
        {"queued while no link runs", [](auto&, auto& put) { put(); }, Delivery::unwatched},
        {"queued, then the link stopped",
         [](auto& q, auto& put) {
             q.watchDelivery(true);
             put();
             q.watchDelivery(false);
         },
         Delivery::stopped},
        {"queued, lost, then the link stopped",
         [](auto& q, auto& put) {
             q.watchDelivery(true);
             put();
             q.settle(1, false);
             q.watchDelivery(false);
         },
         Delivery::lost},
        {"queued, sent, then the link stopped",
         [](auto& q, auto& put) {
             q.watchDelivery(true);
             put();
             q.settle(1, true);
             q.watchDelivery(false);
         },
         Delivery::sent},
        {"queued after the link stopped",
         [](auto& q, auto& put) {
             q.watchDelivery(true);
             q.watchDelivery(false);
             put();
         },
         Delivery::unwatched},
        {"queued, and the link stopped twice",
         [](auto& q, auto& put) {
             q.watchDelivery(true);
             put();
             q.watchDelivery(false);
             q.watchDelivery(false);
         },
         Delivery::stopped},
        {"queued, the link stopped and started again, nothing settled yet",
         [](auto& q, auto& put) {
             q.watchDelivery(true);
             put();
             q.watchDelivery(false);
             q.watchDelivery(true, 1ms);
         },
         Delivery::timedOut},
    };
    for (const auto& c : cases) {
        PacketQueue queue;
        queue.enqueue(tagged(2, PktFmt::raw, 0));
        queue.settle(1, true); // an earlier packet, sent
        std::uint64_t ticket = 0;
        c.steps(queue, [&] { return ticket = queue.enqueue(tagged(2, PktFmt::raw, 1)); });
        ASSERT_EQ(ticket, 2u) << c.name;
        EXPECT_EQ(queue.awaitDelivery(ticket, ticket), c.delivery) << c.name;
    }

    PacketQueue queue;
    queue.watchDelivery(true);
    const std::uint64_t ticket = queue.enqueue(tagged(2, PktFmt::raw, 1));
    queue.watchDelivery(false);
    try {
        tolvane::requireDelivered(queue, ticket, ticket, "The write");
        ADD_FAILURE() << "a packet the stopped link never sent was reported as delivered";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The write did not reach the board: its link stopped before sending it");
    }
}

// A call answers for the tickets of all its sends at once: one packet of the range lost
// is the call lost, named; a range queued while no link runs waits for it.
TEST(ModuleChannel, ACallAnswersForTheRangeOfItsPacketsNamingItselfWhenOneIsLost)
{
    const std::vector<std::uint64_t> words(100, 0x123456); // two packets of 85 words
    struct Case {
        const char* name;
        std::vector<bool> sent; // how the link settles the call's three packets
        const char* error;      // null: delivered
    };
    const Case cases[] = {
        {"all sent", {true, true, true}, nullptr},
        {"the middle one lost",
         {true, false, true},
         "The reset_all call to module 2 did not reach the board: the link could not send it (board unplugged?)"},
        {"the last one lost", {true, true, false}, "The reset_all call to module 2 did not reach the board: "},
    };
    for (const auto& c : cases) {
        PacketQueue queue;
        const tolvane::ModuleChannel channel(2, queue);
        queue.watchDelivery(true);
        channel.sendAction(9); // another call's, lost before this one
        queue.settle(1, false);
        tolvane::Tickets call = channel.sendAction(0);
        call += channel.sendExtendedWords(1, words, 3);
        call += channel.sendExtendedWords(1, {}, 3); // sends nothing, changes nothing
        ASSERT_EQ(call.first, 2u) << c.name;
        ASSERT_EQ(call.last, 4u) << c.name;
        for (const bool sent : c.sent) queue.settle(1, sent);
        try {
            channel.requireDelivered(call, kestrum::rowOf<linktest::Board>("resetAll"));
            EXPECT_EQ(c.error, nullptr) << c.name << ": raised nothing";
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find(c.error), 0u) << c.name << ": " << e.what();
        }
    }

    PacketQueue idle; // no link settles it
    const tolvane::ModuleChannel channel(2, idle);
    constexpr auto resetAll = kestrum::rowOf<linktest::Board>("resetAll");
    EXPECT_NO_THROW(channel.requireDelivered(channel.sendAction(0), resetAll));
    EXPECT_NO_THROW(channel.requireDelivered({}, resetAll)) << "a call that sent nothing";
    EXPECT_EQ(idle.size(), 1u);
}

// A call's packets among another sender's: a call that gives up takes out those of its
// own that the consumer has not taken yet, and no other; the consumer's settling goes on
// over the gaps, so the other sender's packets still read as sent.
TEST(PacketQueue, AProducerGivingUpTakesOutOnlyItsOwnPacketsThatTheConsumerHasNotTaken)
{
    using Delivery = PacketQueue::Delivery;
    using namespace std::chrono_literals;
    const std::int64_t before = buffersOut();
    PacketQueue queue;
    queue.watchDelivery(true, 10ms);
    const auto put = [&](std::uint32_t tag) {
        const std::uint64_t ticket = queue.enqueue(tagged(2, PktFmt::raw, tag));
        return tolvane::Tickets{ticket, ticket};
    };
    tolvane::Tickets call;
    const auto first = put(1);
    call += put(10);
    call += put(11);
    const auto second = put(2);
    call += put(12);
    call += put(13);
    const auto third = put(3);
    EXPECT_EQ(call.first, 2u);
    EXPECT_EQ(call.last, 6u);
    EXPECT_EQ(call.runs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 3}, {5, 6}}));

    // The consumer took 1 and 10 and has not settled them.
    std::vector<PacketBufferPtr> taken;
    for (int i = 0; i < 2; ++i) taken.push_back(std::move(*queue.dequeue()));
    const PacketQueue::Withdrawal withdrawal = queue.withdraw(call);
    EXPECT_EQ(withdrawal.withdrawn, 3u);
    EXPECT_EQ(withdrawal.inFlight, 1u);
    const PacketQueue::Withdrawal again = queue.withdraw(call);
    EXPECT_EQ(again.withdrawn, 0u) << "nothing is taken out twice";
    EXPECT_EQ(again.inFlight, 1u);
    EXPECT_EQ(queue.size(), 2u);

    queue.settle(2, true);
    taken.clear();
    EXPECT_EQ(drainTags(queue), (std::vector<std::uint32_t>{2, 3})) << "the other sender's, in order";
    queue.settle(2, true);
    EXPECT_EQ(queue.awaitDelivery(first), Delivery::sent);
    EXPECT_EQ(queue.awaitDelivery(second), Delivery::sent);
    EXPECT_EQ(queue.awaitDelivery(third), Delivery::sent);
    EXPECT_EQ(queue.awaitDelivery(call), Delivery::lost);
    // A later packet takes the next ticket and is settled as its own.
    const auto later = put(4);
    EXPECT_EQ(later.first, 8u);
    EXPECT_EQ(drainTags(queue), std::vector<std::uint32_t>{4});
    queue.settle(1, true);
    EXPECT_EQ(queue.awaitDelivery(later), Delivery::sent);

    // Withdrawn right behind everything settled, calls are settled at once, and the
    // consumer's place moves past them: each later withdrawal finds its own packet.
    for (std::uint32_t round = 0; round < 3; ++round) {
        const auto own = put(20 + round);
        const auto other = put(30 + round);
        EXPECT_EQ(queue.withdraw(own).withdrawn, 1u) << round;
        EXPECT_EQ(queue.awaitDelivery(own), Delivery::lost) << round;
        EXPECT_EQ(drainTags(queue), std::vector<std::uint32_t>{30 + round}) << round;
        queue.settle(1, true);
        EXPECT_EQ(queue.awaitDelivery(other), Delivery::sent) << round;
    }
    EXPECT_EQ(buffersOut(), before);
}

// When a call stops waiting (its time is up, or the link stopped) it withdraws what it
// still had queued, and its error says so when part of it may yet go out.
TEST(PacketQueue, ACallThatGivesUpWithdrawsItsQueuedPacketsAndSaysWhatMayStillGoOut)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        int taken;        // of the queue's front (the other sender's packet, then the call's)
        bool stop;        // the link stops instead of the wait running out
        const char* text; // after "The write did not reach the board: "
    };
    const Case cases[] = {
        {"out of time, nothing taken", 0, false, "the link sent nothing in time (board unplugged or not answering?)"},
        {"out of time, one of its packets taken", 2, false,
         "the link sent nothing in time (board unplugged or not answering?); 1 of its packets were already being "
         "written and may still reach the board"},
        {"stopped, nothing taken", 1, true, "its link stopped before sending it"},
        {"stopped, one of its packets taken", 2, true,
         "its link stopped before sending it; 1 of its packets were already being written and may still reach the "
         "board"},
    };
    for (const auto& c : cases) {
        PacketQueue queue;
        queue.watchDelivery(true, 1ms);
        queue.enqueue(tagged(2, PktFmt::raw, 1));
        tolvane::Tickets call{queue.enqueue(tagged(2, PktFmt::raw, 10)), 0};
        call.last = queue.enqueue(tagged(2, PktFmt::raw, 11));
        queue.enqueue(tagged(2, PktFmt::raw, 2));
        std::vector<PacketBufferPtr> taken;
        for (int i = 0; i < c.taken; ++i) taken.push_back(std::move(*queue.dequeue()));
        if (c.stop) queue.watchDelivery(false);
        try {
            tolvane::requireDelivered(queue, call, "The write");
            ADD_FAILURE() << c.name << ": returned";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("The write did not reach the board: ") + c.text) << c.name;
        }
        const auto others = c.taken == 0 ? std::vector<std::uint32_t>{1, 2} : std::vector<std::uint32_t>{2};
        EXPECT_EQ(drainTags(queue), others) << c.name << ": the other sender's packets stay, the call's are out";
    }
}

TEST(Hub, DispatchPacketsRoutesByModuleAndReturnsTheRestToThePool)
{
    Tolvane hub;
    PacketQueue module2, module4;
    hub.setDispatchEntry(2, module2);
    hub.setDispatchEntry(4, module4);
    for (int bad : {-1, 49, 63, 1000}) {
        EXPECT_THROW(hub.setDispatchEntry(bad, module2), std::out_of_range) << bad;
        EXPECT_THROW(hub.removeDispatchEntry(bad), std::out_of_range) << bad;
    }

    const std::int64_t before = buffersOut();
    hub.incomingQueue().enqueue(tagged(2, PktFmt::raw, 1));
    hub.incomingQueue().enqueue(tagged(7, PktFmt::raw, 2)); // no entry
    hub.incomingQueue().enqueue(tagged(2, PktFmt::extended, 3));
    hub.incomingQueue().enqueue(tagged(50, PktFmt::raw, 4)); // beyond the table
    hub.incomingQueue().enqueue(tagged(63, PktFmt::raw, 5));
    hub.incomingQueue().enqueue(tagged(2, PktFmt::raw, 6));
    hub.incomingQueue().enqueue(tagged(4, PktFmt::raw, 7));
    EXPECT_EQ(hub.dispatchPackets(), 4u);
    EXPECT_EQ(hub.incomingQueue().size(), 0u);
    EXPECT_EQ(drainTags(module2), (std::vector<std::uint32_t>{1, 3, 6}));
    EXPECT_EQ(drainTags(module4), (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(buffersOut(), before) << "unrouted packets are back, and so are the drained ones";

    hub.removeDispatchEntry(4);
    hub.setDispatchEntry(2, module4); // replaces the earlier entry
    hub.incomingQueue().enqueue(tagged(4, PktFmt::raw, 8));
    hub.incomingQueue().enqueue(tagged(2, PktFmt::raw, 9));
    EXPECT_EQ(hub.dispatchPackets(), 1u);
    EXPECT_EQ(drainTags(module4), (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(module2.size(), 0u);
}

TEST(Hub, SendPacketFinishesThePacketAndQueuesItForTheWriter)
{
    Tolvane hub;
    auto p = Tolvane::getRawPacketBuffer(1, HdrExtFmt::i2c, PktFmt::extended);
    p->push_back(0x48, 4);
    p->push_back(0x06, 1);
    hub.sendPacket(std::move(p));
    auto queued = hub.outgoingQueue().dequeue();
    ASSERT_TRUE(queued.has_value());
    EXPECT_EQ((*queued)->header, 0x0E044104u);
    EXPECT_EQ((*queued)->payload[5], 0) << "padding cleared";
}

TEST(PacketDispatcher, RoutesByModuleAndFormatAndDropsWhatNoModuleTakes)
{
    PacketDispatcher dispatcher;
    std::vector<std::string> calls;
    auto recorder = [&](std::string name) {
        return [&calls, name](PacketBufferPtr p) { calls.push_back(name + ":" + std::to_string(tagOf(*p))); };
    };
    dispatcher.setDispatchEntryEv32(4, recorder("raw4"));
    dispatcher.setDispatchEntryRaw(4, recorder("ext4"));
    dispatcher.setDispatchEntryRaw(1, recorder("i2c"));
    dispatcher.setDispatchEntryEv32(48, recorder("raw48"));

    struct Case {
        std::uint8_t moduleId;
        PktFmt fmt;
        const char* handler; // nullptr: dropped
    };
    const Case cases[] = {
        {4, PktFmt::raw, "raw4"},           {4, PktFmt::extended, "ext4"},
        {1, PktFmt::extended, "i2c"},       {1, PktFmt::raw, nullptr}, // only the extended entry is set
        {48, PktFmt::raw, "raw48"},         {4, PktFmt::route, nullptr},
        {4, PktFmt::registerPairs, nullptr}, {5, PktFmt::raw, nullptr},
        {49, PktFmt::raw, nullptr},         {50, PktFmt::raw, nullptr},
        {63, PktFmt::extended, nullptr},
    };
    std::uint32_t tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("module " + std::to_string(c.moduleId) + " format " + std::to_string(unsigned(c.fmt)));
        calls.clear();
        const std::int64_t before = buffersOut();
        const bool taken = dispatcher.dispatch(tagged(c.moduleId, c.fmt, ++tag));
        if (c.handler) {
            EXPECT_TRUE(taken);
            EXPECT_EQ(calls, std::vector<std::string>{std::string(c.handler) + ":" + std::to_string(tag)});
        } else {
            EXPECT_FALSE(taken);
            EXPECT_TRUE(calls.empty());
        }
        // Handlers here let the packet go too: either way it is back.
        EXPECT_EQ(buffersOut(), before);
    }
}

TEST(PacketDispatcher, RefusesModulesBeyondTheTableAndEmptyHandlersKeepingTheOldEntry)
{
    PacketDispatcher dispatcher;
    int hits = 0;
    dispatcher.setDispatchEntryEv32(48, [&](PacketBufferPtr) { ++hits; });
    for (std::uint8_t bad : {49, 63, 255}) {
        EXPECT_THROW(dispatcher.setDispatchEntryEv32(bad, [](PacketBufferPtr) {}), std::out_of_range);
        EXPECT_THROW(dispatcher.setDispatchEntryRaw(bad, [](PacketBufferPtr) {}), std::out_of_range);
        EXPECT_THROW(dispatcher.getDispatchEntryEv32(bad), std::out_of_range);
        EXPECT_THROW(dispatcher.getDispatchEntryRaw(bad), std::out_of_range);
    }
    try {
        dispatcher.setDispatchEntryEv32(48, nullptr);
        FAIL() << "an empty handler was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Argument f must be a valid function.");
    }
    EXPECT_THROW(dispatcher.setDispatchEntryRaw(48, PacketDispatcher::Handler{}), std::invalid_argument);

    EXPECT_TRUE(dispatcher.dispatch(tagged(48, PktFmt::raw, 1)));
    EXPECT_EQ(hits, 1);
    dispatcher.getDispatchEntryEv32(48)(tagged(48, PktFmt::raw, 2)); // a copy of the handler
    EXPECT_EQ(hits, 2);

    // Unset entries hold the default, which returns the packet to the pool.
    const std::int64_t before = buffersOut();
    dispatcher.getDispatchEntryRaw(3)(tagged(3, PktFmt::extended, 3));
    EXPECT_EQ(buffersOut(), before);
}

// The hub's own queues stop at their bounds while nothing drains them: what they refuse
// is counted and back in the pool, and a producer whose packet was refused hears of it.
TEST(Hub, ItsQueuesStopAtTheirBoundsAndTheRefusedPacketsAreCountedAndRaised)
{
    Tolvane hub;
    const std::int64_t before = buffersOut();
    for (std::size_t i = 0; i < Tolvane::incomingBound + 3; ++i) hub.incomingQueue().enqueue(tagged(2, PktFmt::raw, 0));
    EXPECT_EQ(hub.incomingQueue().size(), Tolvane::incomingBound);
    EXPECT_EQ(hub.incomingQueue().dropped(), 3u);
    EXPECT_EQ(buffersOut(), before + static_cast<std::int64_t>(Tolvane::incomingBound));
    hub.incomingQueue().clear();

    tolvane::ModuleChannel channel(2, hub.outgoingQueue());
    for (std::size_t i = 0; i < Tolvane::outgoingBound; ++i) channel.sendAction(1);
    EXPECT_THROW(channel.sendAction(1), std::runtime_error);
    const std::vector<std::uint64_t> words(100, 0x123456);
    EXPECT_THROW(channel.sendExtendedWords(1, words, 3), std::runtime_error);
    EXPECT_EQ(hub.outgoingQueue().dropped(), 2u) << "the batch stops at its first refused packet";
    try {
        tolvane::requireDelivered(hub.outgoingQueue(), 0, 0, "The I2C write to slave 72");
        FAIL() << "a packet the queue refused counted as delivered";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("outgoing queue is full"), std::string::npos) << e.what();
    }
    hub.outgoingQueue().clear();
    EXPECT_EQ(buffersOut(), before);
}

// A full queue counts what its dropped packets carried, packet by packet, whichever way
// they came: one at a time or as a batch's group. Without a measure it counts their
// payload bytes; with one, the owner's unit.
TEST(PacketQueue, AFullQueueCountsWhatEachDroppedPacketCarried)
{
    const auto sized = [](std::size_t bytes) {
        auto p = Tolvane::getRawPacketBuffer(2, HdrExtFmt::action, PktFmt::raw);
        for (std::size_t b = 0; b < bytes; ++b) p->push_back(b, 1);
        p->prepToSend();
        return p;
    };
    const std::vector<std::size_t> sizes{1, 7, 8, 9, 255, 256};
    std::size_t bytes = 0, words = 0;
    for (const auto n : sizes) {
        bytes += n;
        words += (n + 7) / 8;
    }
    struct Case {
        const char* name;
        PacketQueue::DropMeasure measure;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"payload bytes", {}, bytes},
        {"8-byte words, a trailing piece as one", [](const tolvane::PacketBuffer& p) { return (p.count + 7) / 8; },
         words},
    };
    const std::int64_t before = buffersOut();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketQueue queue(2, c.measure);
        std::vector<PacketBufferPtr> group;
        group.push_back(sized(100)); // taken: what it carries is not dropped
        for (const auto n : sizes) group.push_back(sized(n));
        queue.enqueueAll(group);
        EXPECT_EQ(queue.dropped(), sizes.size() - 1);
        // The packet of 1 byte, one in either unit, was the second taken.
        EXPECT_EQ(queue.droppedPayload(), c.expected - 1);
        for (const auto n : sizes) EXPECT_EQ(queue.enqueue(sized(n)), 0u);
        EXPECT_EQ(queue.dropped(), 2 * sizes.size() - 1);
        EXPECT_EQ(queue.droppedPayload(), 2 * c.expected - 1);
        queue.clear();
        EXPECT_EQ(queue.droppedPayload(), 2 * c.expected - 1) << "a clear drops nothing";
    }
    EXPECT_EQ(buffersOut(), before) << "dropped packets are back in the pool";
}

// Once setWaker returns, the waker it replaced is done with: no call of it starts later,
// though a producer found the queue empty before the swap (here it is held between that
// hold of the lock and its end by the measure of a packet it drops), and no call of it is
// still running, so that its owner may go.
TEST(PacketQueue, OnceSetWakerReturnsNoCallOfTheOldWakerStartsOrRuns)
{
    {
        std::promise<void> measuring, fence;
        std::shared_future<void> fenced = fence.get_future().share();
        std::atomic<bool> replaced{false};
        std::atomic<int> calls{0}, lateCalls{0};
        PacketQueue queue(1, [&](const tolvane::PacketBuffer&) -> std::uint64_t {
            measuring.set_value();
            fenced.wait();
            return 1;
        });
        queue.setWaker([&] {
            ++calls;
            if (replaced.load()) ++lateCalls;
        });
        std::thread producer([&] {
            std::vector<PacketBufferPtr> two;
            two.push_back(tagged(2, PktFmt::raw, 1));
            two.push_back(tagged(2, PktFmt::raw, 2)); // past the bound: dropped and measured
            queue.enqueueAll(two);
        });
        measuring.get_future().wait();
        queue.setWaker({});
        replaced.store(true);
        fence.set_value();
        producer.join();
        EXPECT_EQ(lateCalls.load(), 0) << "a call of the old waker started after setWaker returned";
        EXPECT_EQ(calls.load(), 1) << "the packet that found the queue empty woke its consumer";
    }
    {
        PacketQueue queue;
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> calls{0};
        std::atomic<bool> running{false}, returnedWhileRunning{false};
        queue.setWaker([&] {
            // The first call stays until released; later ones only count.
            if (calls.fetch_add(1) != 0) return;
            running.store(true);
            entered.set_value();
            released.wait();
            running.store(false);
        });
        std::thread producer([&] { queue.enqueue(tagged(2, PktFmt::raw, 1)); });
        entered.get_future().wait();
        std::thread replacer([&] {
            queue.setWaker({});
            if (running.load()) returnedWhileRunning.store(true);
        });
        // The swap is seen once a packet that finds the queue empty wakes nobody.
        for (;;) {
            while (queue.dequeue()) {}
            const int before = calls.load();
            queue.enqueue(tagged(2, PktFmt::raw, 2));
            if (calls.load() == before) break;
            std::this_thread::yield();
        }
        release.set_value();
        producer.join();
        replacer.join();
        EXPECT_FALSE(returnedWhileRunning.load()) << "setWaker returned while a call of the old waker ran";
    }
}

// Batches that gather in one staging, as the link's reads do, each route by the table as
// it stands for them: an entry replaced between batches gets the later batch's packets,
// none of the earlier batch's room or queue is left over, and the groups still go in order.
TEST(PacketDispatcher, BatchesSharingAStagingRouteByTheTableOfTheirOwnTime)
{
    PacketDispatcher dispatcher;
    PacketQueue first, second, third;
    dispatcher.setDispatchQueue(2, first);
    dispatcher.setDispatchQueue(3, second);
    PacketDispatcher::Staging staging;
    const std::int64_t before = buffersOut();
    {
        PacketDispatcher::Batch batch(dispatcher, staging);
        batch.dispatch(tagged(2, PktFmt::raw, 0));
        batch.dispatch(tagged(3, PktFmt::raw, 1));
        batch.dispatch(tagged(2, PktFmt::extended, 2));
    }
    EXPECT_EQ(drainTags(first), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(drainTags(second), std::vector<std::uint32_t>{1});

    dispatcher.setDispatchQueue(2, third);
    std::vector<std::uint32_t> handled;
    dispatcher.setDispatchEntryEv32(3, [&](PacketBufferPtr p) { handled.push_back(tagOf(*p)); });
    {
        PacketDispatcher::Batch batch(dispatcher, staging);
        batch.dispatch(tagged(3, PktFmt::raw, 10));
        batch.dispatch(tagged(3, PktFmt::extended, 11));
        for (std::uint32_t i = 12; i < 12 + 300; ++i) batch.dispatch(tagged(2, PktFmt::raw, i));
        EXPECT_EQ(third.size(), 256u) << "a group on its way while the batch runs";
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 12; i < 12 + 300; ++i) expected.push_back(i);
    EXPECT_EQ(drainTags(third), expected);
    EXPECT_EQ(drainTags(second), std::vector<std::uint32_t>{11});
    EXPECT_TRUE(drainTags(first).empty());
    EXPECT_EQ(handled, std::vector<std::uint32_t>{10});

    // A third batch with nothing for a queue leaves nothing behind.
    { PacketDispatcher::Batch batch(dispatcher, staging); }
    EXPECT_EQ(third.size() + second.size() + first.size(), 0u);
    EXPECT_EQ(buffersOut(), before);
}

// A queue entry: within a batch, packets reach their queue a group at a time (one lock
// each), the rest when the batch ends, in order; a full queue counts what it drops, and a
// handler set later replaces the queue for its format only.
TEST(PacketDispatcher, AQueueEntryTakesABatchsPacketsInGroupsInOrder)
{
    PacketDispatcher dispatcher;
    PacketQueue queue(400);
    int wakes = 0;
    queue.setWaker([&] { ++wakes; });
    dispatcher.setDispatchQueue(2, queue);
    const std::int64_t before = buffersOut();
    {
        PacketDispatcher::Batch batch(dispatcher);
        for (std::uint32_t i = 0; i < 300; ++i) EXPECT_TRUE(batch.dispatch(tagged(2, i % 2 ? PktFmt::raw : PktFmt::extended, i)));
        EXPECT_EQ(queue.size(), 256u) << "one group so far";
        for (std::uint32_t i = 300; i < 450; ++i) batch.dispatch(tagged(2, PktFmt::raw, i));
    }
    EXPECT_EQ(wakes, 1) << "the reader is woken once, by the first group";
    EXPECT_EQ(queue.dropped(), 50u);
    std::vector<std::uint32_t> expected(400);
    for (std::uint32_t i = 0; i < 400; ++i) expected[i] = i;
    EXPECT_EQ(drainTags(queue), expected);
    EXPECT_EQ(buffersOut(), before) << "dropped packets are back in the pool";

    // Outside a batch, and after a handler replaced the raw format's entry.
    std::vector<std::uint32_t> handled;
    dispatcher.setDispatchEntryEv32(2, [&](PacketBufferPtr p) { handled.push_back(tagOf(*p)); });
    EXPECT_TRUE(dispatcher.dispatch(tagged(2, PktFmt::raw, 1000)));
    {
        PacketDispatcher::Batch batch(dispatcher);
        batch.dispatch(tagged(2, PktFmt::extended, 1001));
        batch.dispatch(tagged(2, PktFmt::raw, 1002));
    }
    EXPECT_EQ(handled, (std::vector<std::uint32_t>{1000, 1002}));
    EXPECT_EQ(drainTags(queue), std::vector<std::uint32_t>{1001});
}

// A streaming module's inbox keeps the packet queue's promise to the worker that sleeps on it:
// the packet that finds it empty wakes the worker, and once setWaker returns no call of the
// old waker runs, so that the worker that set it may go.
TEST(ReceivedQueue, OnceSetWakerReturnsNoCallOfTheOldWakerRuns)
{
    tolvane::ReceivedQueue queue(1);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> running{false}, returnedWhileRunning{false};
    queue.setWaker([&] {
        // The first call stays until released; later ones only count.
        if (calls.fetch_add(1) != 0) return;
        running.store(true);
        entered.set_value();
        released.wait();
        running.store(false);
    });
    std::thread producer([&] { EXPECT_TRUE(queue.enqueue(tagged(2, PktFmt::raw, 1))); });
    entered.get_future().wait();
    EXPECT_FALSE(queue.enqueue(tagged(2, PktFmt::raw, 2))) << "past the bound";
    EXPECT_EQ(calls.load(), 1) << "only a packet that finds the queue empty wakes";
    std::thread replacer([&] {
        queue.setWaker({});
        if (running.load()) returnedWhileRunning.store(true);
    });
    // The swap is seen once a packet that finds the queue empty wakes nobody.
    for (;;) {
        while (queue.dequeue()) {}
        const int before = calls.load();
        queue.enqueue(tagged(2, PktFmt::raw, 3));
        if (calls.load() == before) break;
        std::this_thread::yield();
    }
    release.set_value();
    producer.join();
    replacer.join();
    EXPECT_FALSE(returnedWhileRunning.load()) << "setWaker returned while a call of the old waker ran";
    EXPECT_EQ(queue.dropped(), 1u);
    EXPECT_EQ(queue.droppedPayload(), 4u) << "the dropped packet's payload bytes";
}
