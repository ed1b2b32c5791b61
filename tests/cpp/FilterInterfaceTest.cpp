/*
 * Checks how nodes are wired together and how a batch fans out. A node offers its input as a
 * std::any around a weak_ptr to its channel; addDestination and connectTo list that channel, emit
 * and emitBulk push shared batches to every listed one, and received drains what has arrived.
 * Destroying a node does not tell the nodes that send to it, so its entry stays counted until a
 * later send finds the channel gone.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "GraphTestNodes.hpp"

using namespace graphtest;

TEST(FilterInterface, InputHandleOfFilterRefersToItsChannelAndOfSourceIsEmpty)
{
    Relay<> filter;
    const std::any* handle = filter.getInputChannel();
    ASSERT_NE(handle, nullptr);
    // The held type matters exactly, because any_cast converts nothing: a reader has to ask for
    // this very weak_ptr type.
    EXPECT_EQ(handle->type(), typeid(std::weak_ptr<iris::Channel<Batch>>));
    EXPECT_FALSE(std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(*handle).expired());

    Source<> source;
    ASSERT_NE(source.getInputChannel(), nullptr);
    // A source still returns a valid pointer, but to an any without a value, so callers have to
    // check has_value and not just for null.
    EXPECT_FALSE(source.getInputChannel()->has_value());
}

TEST(FilterInterface, AddDestinationRefusesEverythingButALiveChannelOfItsOutputType)
{
    Relay<> node;
    Relay<OtherBatch, OtherBatch> otherType;
    Source<> source;
    const std::any emptyValue;
    const std::any notAChannel = 42;
    const std::any emptyReference = std::weak_ptr<iris::Channel<Batch>>{};
    // It holds a live channel of the right batch type, yet it is refused: a shared_ptr is a
    // different type from the weak_ptr a handle must hold.
    const std::any sharedNotWeak = std::make_shared<iris::Channel<Batch>>();
    std::any expired;
    {
        // `gone` is the only owner and ends with this block, so `expired` keeps the right type
        // with no channel behind it.
        auto gone = std::make_shared<iris::Channel<Batch>>();
        expired = std::weak_ptr<iris::Channel<Batch>>(gone);
    }

    struct Case {
        const char* name;
        const std::any* handle;
    };
    const Case cases[] = {
        {"null", nullptr},
        {"empty value", &emptyValue},
        {"not a channel", &notAChannel},
        {"channel of another batch type", otherType.getInputChannel()},
        {"strong reference", &sharedNotWeak},
        {"empty weak reference", &emptyReference},
        {"destroyed channel", &expired},
        {"input of a source", source.getInputChannel()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(node.addDestination(c.handle)) << c.name;
        EXPECT_FALSE(node.removeDestination(c.handle)) << c.name;
    }
    EXPECT_EQ(node.destinationCount(), 0u);
}

// A set-up run again (a client started again wires what it wired before) changes nothing: the
// channel is a destination (true), listed once; an edge made again says it added nothing.
TEST(FilterInterface, SameChannelAgainIsNotAddedAgainAndGoesInOneRemoval)
{
    Relay<> from;
    Relay<> to;
    Relay<> other;
    ASSERT_TRUE(from.addDestination(to.getInputChannel()));
    ASSERT_TRUE(from.connectTo(other));
    EXPECT_TRUE(from.addDestination(to.getInputChannel()));
    EXPECT_TRUE(from.addDestination(other.getInputChannel()));
    // `to` was wired with addDestination and is still recognised here, so both ways of wiring work
    // on the same list.
    EXPECT_FALSE(from.connectTo(to));
    // Five calls named only two different channels.
    EXPECT_EQ(from.destinationCount(), 2u);

    const auto batch = batchOf({{1, 2}});
    from.emit(batch);
    const auto once = to.received();
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0], batch); // the same batch object, never a copy
    EXPECT_EQ(other.received().size(), 1u);

    EXPECT_TRUE(from.removeDestination(to.getInputChannel()));
    EXPECT_FALSE(from.removeDestination(to.getInputChannel()));
    EXPECT_EQ(from.destinationCount(), 1u);
    from.emit(batch);
    EXPECT_TRUE(to.received().empty());
    EXPECT_EQ(other.received().size(), 1u);
}

TEST(FilterInterface, RemovingAChannelThatWasNeverAddedChangesNothing)
{
    Relay<> from;
    Relay<> to;
    Relay<> stranger;
    ASSERT_TRUE(from.addDestination(to.getInputChannel()));
    EXPECT_FALSE(from.removeDestination(stranger.getInputChannel()));
    EXPECT_EQ(from.destinationCount(), 1u);
}

TEST(FilterInterface, DestroyedDestinationIsSkippedAndDroppedOnNextSend)
{
    Relay<> from;
    Relay<> stays;
    auto goes = std::make_unique<Relay<>>();
    ASSERT_TRUE(from.addDestination(goes->getInputChannel()));
    ASSERT_TRUE(from.addDestination(stays.getInputChannel()));
    goes.reset();
    EXPECT_EQ(from.destinationCount(), 2u);

    from.emit(batchOf({{3, 4}}));
    EXPECT_EQ(stays.received().size(), 1u);
    EXPECT_EQ(from.destinationCount(), 1u);
}

TEST(FilterInterface, BulkSendGivesEveryDestinationTheSameBatchesInOrder)
{
    Relay<> from;
    Relay<> a;
    Relay<> b;
    ASSERT_TRUE(from.addDestination(a.getInputChannel()));
    ASSERT_TRUE(from.addDestination(b.getInputChannel()));
    // The empty batch in the middle is forwarded like the others, which makes three queued entries
    // and not two.
    const std::vector<Batch> batches{batchOf({{1, 0}}), batchOf({}), batchOf({{3, 0}})};

    from.emitBulk(batches);
    EXPECT_EQ(a.queued(), 3u);
    EXPECT_EQ(b.queued(), 3u);
    EXPECT_EQ(a.received(), batches);
    EXPECT_EQ(b.received(), batches);
}

TEST(FilterInterface, EmptyBulkSendStillDropsDeadDestinations)
{
    Relay<> from;
    Relay<> stays;
    auto goes = std::make_unique<Relay<>>();
    ASSERT_TRUE(from.addDestination(goes->getInputChannel()));
    ASSERT_TRUE(from.addDestination(stays.getInputChannel()));
    goes.reset();
    // There is nothing to deliver, yet the call still goes through the destinations and drops the
    // expired one.
    from.emitBulk({});
    EXPECT_EQ(from.destinationCount(), 1u);
    EXPECT_EQ(stays.queued(), 0u);
}

TEST(FilterInterface, ChannelNobodyDrainsStopsGrowingWhileOthersAreServed)
{
    Relay<> from;
    Relay<> stalled;
    Relay<> drained;
    ASSERT_TRUE(from.addDestination(stalled.getInputChannel()));
    ASSERT_TRUE(from.addDestination(drained.getInputChannel()));
    const auto batch = batchOf({{1, 1}});
    // 100 batches more than a queue may hold. `drained` is emptied after each emit, so it gets all
    // of them, while `stalled` keeps the first maxQueuedBatches and refuses the remaining 100. As
    // each batch holds one event, the dropped event count is also 100.
    const std::size_t sent = Relay<>::maxQueuedBatches + 100;
    std::size_t delivered = 0;
    for (std::size_t i = 0; i < sent; ++i) {
        from.emit(batch);
        delivered += drained.received().size();
    }
    EXPECT_EQ(delivered, sent);
    EXPECT_EQ(stalled.queued(), Relay<>::maxQueuedBatches);
    // Batches beyond the bound were dropped, not held: only the queued copies share the batch.
    EXPECT_EQ(batch.use_count(), static_cast<long>(Relay<>::maxQueuedBatches) + 1);
    // What was dropped is counted where it was refused, in events.
    EXPECT_EQ(stalled.getDroppedEvents(), 100u);
    EXPECT_EQ(drained.getDroppedEvents(), 0u);

    // Emptying the queue makes room again: the next batch is accepted, so reaching the bound does
    // not shut the channel off.
    stalled.received();
    from.emit(batch);
    EXPECT_EQ(stalled.queued(), 1u);
}

TEST(FilterInterface, ConnectingTowardsASourceOrFromASinkIsRefused)
{
    Relay<> filter;
    Source<> source;
    Sink<> sink;
    // A source offers no channel to send to, and a sink has no output to send from, so both
    // directions are refused without any wiring.
    EXPECT_FALSE(filter.connectTo(source));
    EXPECT_FALSE(sink.connectTo(filter));
    EXPECT_FALSE(sink.addDestination(filter.getInputChannel()));
    EXPECT_FALSE(sink.removeDestination(filter.getInputChannel()));

    EXPECT_TRUE(source.connectTo(filter));
    EXPECT_TRUE(filter.connectTo(sink));
    source.emit(batchOf({{5, 6}}));
    // emit only fills the relay's input channel; this pass carries the batch on to the sink.
    filter.apply();
    const auto got = sink.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0], (std::vector<Event>{{5, 6}}));
    EXPECT_TRUE(source.disconnectFrom(filter));
    EXPECT_FALSE(source.disconnectFrom(filter));
}

TEST(FilterInterface, EraseIfKeepsTheOrderOfTheOthers)
{
    std::vector<int> values{1, 2, 3, 4, 5, 6};
    // The return value is the number of removed elements, here the three even ones.
    EXPECT_EQ(iris::detail::eraseIf(values, [](int v) { return v % 2 == 0; }), 3u);
    EXPECT_EQ(values, (std::vector<int>{1, 3, 5}));
}
