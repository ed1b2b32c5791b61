/*
 * Wires source, sink and splitting nodes to small relay nodes and checks which batches arrive.
 * Wiring goes through boxed handles to a node's input channel, and a handle has to be refused when
 * its process, type or address is wrong or its node is gone. A source shares one batch among its
 * destinations, while a splitter collects what is waiting when apply runs and sends each route the
 * events its predicate accepts. Data therefore passes a splitter only after a write followed by
 * apply. The last test rewires a source while another thread writes to it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "GraphTestNodes.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "graph/SplittingNode.hpp"
#include "kestrum/wire/BoxedPtr.hpp"

using namespace graphtest;
using graph::nodes::BasicSinkNode;
using graph::nodes::BasicSourceNode;
using graph::nodes::SplittingNode;

namespace {

// Boxes the address of the node's input, not the node or the channel itself, so the handle is of
// use only while the node lives.
kestrum::BoxedPtr boxedInput(const iris::NodeInterface& node) { return kestrum::makeBoxedPtr(node.getInputChannel()); }

} // namespace

TEST(SourceNode, WriteSharesOneBatchAndEmptyWritesSendNothing)
{
    BasicSourceNode<Event> source;
    Relay<> a;
    Relay<> b;
    ASSERT_TRUE(source.addDestination(boxedInput(a)));
    ASSERT_TRUE(source.addDestination(boxedInput(b)));
    EXPECT_TRUE(source.addDestination(boxedInput(b))) << "a destination already there: listed, once";

    source.write({});
    EXPECT_EQ(a.queued(), 0u);
    source.write({{1, 2}, {3, 4}});
    const auto inA = a.received();
    const auto inB = b.received();
    ASSERT_EQ(inA.size(), 1u);
    ASSERT_EQ(inB.size(), 1u);
    // Compares the pointers: both destinations hold the very same vector, so a receiver that
    // changed it would change it for the other.
    EXPECT_EQ(inA[0], inB[0]);
    EXPECT_EQ(*inA[0], (std::vector<Event>{{1, 2}, {3, 4}}));

    EXPECT_TRUE(source.removeDestination(boxedInput(b)));
    EXPECT_FALSE(source.removeDestination(boxedInput(b)));
    source.write({{5, 6}});
    EXPECT_EQ(b.queued(), 0u);
    EXPECT_EQ(a.queued(), 1u);
}

TEST(SourceNode, RefusesHandlesOfOtherProcessesTypesAndDestroyedNodes)
{
    BasicSourceNode<Event> source;
    Relay<> target;
    Relay<OtherBatch, OtherBatch> otherType;
    auto gone = std::make_unique<Relay<>>();
    // The handle has to be made while the node is alive, as it is built from the node's own input
    // address.
    const auto goneBox = boxedInput(*gone);
    gone.reset();

    auto otherProcess = boxedInput(target);
    otherProcess.pid += 1;
    auto otherPointerType = boxedInput(target);
    otherPointerType.type = "int *";
    auto forged = boxedInput(target);
    forged.address ^= std::uint64_t{1} << 52; // a field this process never issued

    struct Case {
        const char* name;
        kestrum::BoxedPtr box;
    };
    const Case cases[] = {
        {"default", kestrum::BoxedPtr{}},
        {"other process", otherProcess},
        {"other pointer type", otherPointerType},
        {"forged address", forged},
        {"destroyed node", goneBox},
        {"other batch type", boxedInput(otherType)},
        {"a source's empty input", boxedInput(source)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(source.addDestination(c.box)) << c.name;
        EXPECT_FALSE(source.removeDestination(c.box)) << c.name;
    }
    // Several of the handles were altered copies of the target's own, so an empty queue shows that
    // none of them wired it by mistake.
    source.write({{1, 1}});
    EXPECT_EQ(target.queued(), 0u);
}

// A node made where a deleted one was, as the allocator gives a node of the same type: the deleted
// one's handle neither wires nor unwires it.
TEST(SourceNode, AHandleOfADeletedNodeReachesNotTheNodeMadeAtItsAddress)
{
    BasicSourceNode<Event> source;
    // Raw storage for two nodes in turn. Placement new puts the second at the first one's address
    // for certain, where the heap would only make that likely.
    alignas(Relay<>) std::byte place[sizeof(Relay<>)];
    auto* gone = new (place) Relay<>;
    const std::any* goneInput = gone->getInputChannel();
    const auto stale = boxedInput(*gone);
    ASSERT_TRUE(source.addDestination(stale));
    // The node dies while the source still lists it, so the source has to cope with a destination
    // that vanished without being removed.
    gone->~Relay();
    auto* made = new (place) Relay<>;
    ASSERT_EQ(made->getInputChannel(), goneInput) << "made at the deleted node's address";
    const auto fresh = boxedInput(*made); // handed out for wiring, as a program does

    EXPECT_FALSE(source.addDestination(stale));
    // The entry left from the first node must not deliver here, although the new node's input has
    // the same address.
    source.write({{1, 2}});
    EXPECT_EQ(made->queued(), 0u);

    ASSERT_TRUE(source.addDestination(fresh));
    EXPECT_FALSE(source.removeDestination(stale)) << "the deleted node's handle unwires nothing";
    source.write({{3, 4}});
    const auto got = made->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0], (std::vector<Event>{{3, 4}}));
    // The byte array does not destroy what was built in it, so the second node needs its
    // destructor called by hand.
    made->~Relay();
}

TEST(SinkNode, GetEventBufTakesOneBatchPerCallAndWaitsOnlyBriefly)
{
    BasicSourceNode<Event> source;
    BasicSinkNode<Event> sink;
    const auto input = sink.getInput();
    // The handle from getInput and one boxed from the raw input must name the same pointer type,
    // or the source would refuse one of them.
    EXPECT_EQ(input.type, kestrum::makeBoxedPtr(sink.getInputChannel()).type);
    ASSERT_TRUE(source.addDestination(input));

    source.write({{1, 1}, {2, 2}});
    source.write({{3, 3}});
    // Batches keep their bounds and order: two writes need two calls, even though both were
    // waiting at the first.
    EXPECT_EQ(sink.getEventBuf(), (std::vector<Event>{{1, 1}, {2, 2}}));
    EXPECT_EQ(sink.getEventBuf(), (std::vector<Event>{{3, 3}}));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sink.getEventBuf().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(SinkNode, BoxedInputGoesStaleWithTheNode)
{
    BasicSourceNode<Event> source;
    auto sink = std::make_unique<BasicSinkNode<Event>>();
    const auto input = sink->getInput();
    EXPECT_NO_THROW(input.get<const std::any*>());
    sink.reset();
    // A stale handle throws when it is unboxed directly, while addDestination reports the same
    // state by returning false.
    EXPECT_THROW(input.get<const std::any*>(), std::runtime_error);
    EXPECT_FALSE(source.addDestination(input));
}

namespace {

// The predicates are set before any test adds a route, because a route under an unknown name is
// refused. "right" accepts x above 100, so 50 goes only to "all" and 150 to both.
struct SplitterFixture : ::testing::Test {
    SplittingNode<Event> splitter;
    BasicSourceNode<Event> feeder;
    Relay<> all;
    Relay<> right;

    void SetUp() override
    {
        splitter.setPredicate("all", [](Event) { return true; });
        splitter.setPredicate("right", [](Event e) { return e.x > 100; });
        ASSERT_TRUE(feeder.addDestination(splitter.getInput()));
    }
};

} // namespace

TEST_F(SplitterFixture, SendsEachDestinationTheEventsItsPredicateAccepts)
{
    ASSERT_TRUE(splitter.addDestination("all", boxedInput(all)));
    ASSERT_TRUE(splitter.addDestination("right", boxedInput(right)));

    splitter.apply();
    EXPECT_EQ(all.queued(), 0u); // nothing waiting: nothing sent

    feeder.write({{50, 0}});
    feeder.write({{150, 1}});
    // Two batches were waiting, but one apply joins them, so each destination gets a single batch
    // with the events in order of arrival.
    splitter.apply();
    const auto toAll = all.received();
    const auto toRight = right.received();
    ASSERT_EQ(toAll.size(), 1u);
    ASSERT_EQ(toRight.size(), 1u);
    EXPECT_EQ(*toAll[0], (std::vector<Event>{{50, 0}, {150, 1}}));
    EXPECT_EQ(*toRight[0], (std::vector<Event>{{150, 1}}));

    feeder.write({{10, 0}});
    splitter.apply();
    const auto none = right.received();
    ASSERT_EQ(none.size(), 1u);
    // When input was waiting but no event passed, the route still gets an empty batch. Receivers
    // must expect one; only an apply without any input sends nothing.
    EXPECT_TRUE(none[0]->empty());
}

TEST_F(SplitterFixture, WiringNeedsAKnownPredicateAndOneRoutePerChannel)
{
    EXPECT_FALSE(splitter.addDestination("unknown", boxedInput(all)));
    EXPECT_FALSE(splitter.connectTo(all)); // no predicate name: refused
    EXPECT_FALSE(splitter.addDestination(all.getInputChannel()));
    // Correct but for the process id, so the refusal cannot come from the name or the channel.
    auto foreign = boxedInput(all);
    foreign.pid += 1;
    EXPECT_FALSE(splitter.addDestination("all", foreign));

    ASSERT_TRUE(splitter.addDestination("all", boxedInput(all)));
    EXPECT_TRUE(splitter.addDestination("all", boxedInput(all))) << "routed so already: listed once";
    EXPECT_FALSE(splitter.addDestination("right", boxedInput(all))) << "routed under another name";
    EXPECT_FALSE(splitter.removeDestination(boxedInput(right)));
    EXPECT_TRUE(splitter.removeDestination(boxedInput(all)));
    EXPECT_FALSE(splitter.removeDestination(boxedInput(all)));
    EXPECT_TRUE(splitter.addDestination("right", boxedInput(all))); // the route is free again

    // The channel was last routed under "right", so the 1 must be dropped and the 200 kept. A
    // leftover "all" route would have let both through.
    feeder.write({{1, 0}, {200, 0}});
    splitter.apply();
    const auto got = all.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0], (std::vector<Event>{{200, 0}}));
}

TEST_F(SplitterFixture, RouteDoesNotKeepADestroyedNodesChannelAlive)
{
    auto gone = std::make_unique<Relay<>>();
    // Copies the weak pointer out of the node's input while the node exists. It then tells whether
    // the route alone keeps the channel alive.
    const auto channel = std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(*gone->getInputChannel());
    ASSERT_TRUE(splitter.addDestination("all", boxedInput(*gone)));
    ASSERT_TRUE(splitter.addDestination("right", boxedInput(right)));
    gone.reset();
    EXPECT_TRUE(channel.expired());

    // The dead route is still listed at this point and must not keep the live one from its batch.
    feeder.write({{300, 0}});
    splitter.apply();
    EXPECT_EQ(right.received().size(), 1u);
    // The channel's place can be taken by a new one under the same name.
    EXPECT_TRUE(splitter.addDestination("all", boxedInput(all)));
}

TEST(SourceNode, WiringWhileTheProducerWritesIsSafe)
{
    BasicSourceNode<Event> source;
    Relay<> steady;
    std::vector<std::unique_ptr<Relay<>>> comers;
    for (int i = 0; i < 8; ++i) comers.push_back(std::make_unique<Relay<>>());
    ASSERT_TRUE(source.addDestination(boxedInput(steady)));

    std::atomic<bool> stop{false};
    std::thread producer([&] {
        while (!stop.load()) {
            source.write({{1, 1}});
            // Drained after each write, so the queue stays short however long the rewiring takes.
            steady.received();
        }
    });
    int refused = 0;
    // 2000 rounds of 8 nodes added and then removed make 32000 calls during the writes, and each
    // of them has to succeed.
    for (int round = 0; round < 2000; ++round) {
        for (auto& c : comers) refused += source.addDestination(boxedInput(*c)) ? 0 : 1;
        for (auto& c : comers) refused += source.removeDestination(boxedInput(*c)) ? 0 : 1;
    }
    stop.store(true);
    producer.join();
    EXPECT_EQ(refused, 0);
    source.write({{2, 2}});
    // The producer tests `stop` only before a write and drains after it, so the queue was empty
    // when it ended and holds just the batch written here.
    EXPECT_EQ(steady.received().size(), 1u);
    for (auto& c : comers) c->received();
}
