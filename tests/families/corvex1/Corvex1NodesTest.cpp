/*
 * Exercises corvex1's event nodes by queueing batches with send, running a pass with apply and
 * reading the result from a Probe wired as destination. The buffer sink has no destination and is
 * read through its own getters. Queued batches wait until apply runs, so a test decides exactly
 * what one pass sees. The later tests also check registration: the names, the order of the method
 * table and the factory that builds nodes from a string.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <string>
#include <vector>

#include "FilterTestEvents.hpp"
#include "corvex1/Corvex1Event.hpp"
#include "corvex1/Corvex1Nodes.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/EventFilterGraph.hpp"
#include "vantor/Event.hpp"

using namespace filtertest;
using corvex1::Corvex1Event;
using corvex1::Spike;
using corvex1::TimestampWrapEvent;
namespace nodes = graph::nodes;
using SelectNode = nodes::Corvex1NeuronSelectNode<Corvex1Event>;

namespace {

Spike spike(std::uint8_t chip, std::uint8_t core, std::uint16_t neuron, std::uint32_t t = 0)
{
    Spike s;
    s.chipId = chip;
    s.coreId = core;
    s.neuronId = neuron;
    s.timestamp = t;
    return s;
}

// Compares field by field according to the alternative held. The index check must come first:
// std::get on b throws std::bad_variant_access if b holds the other alternative.
bool same(const Corvex1Event& a, const Corvex1Event& b)
{
    if (a.index() != b.index()) return false;
    if (const auto* s = std::get_if<Spike>(&a)) {
        const auto& t = std::get<Spike>(b);
        return s->chipId == t.chipId && s->coreId == t.coreId && s->neuronId == t.neuronId && s->timestamp == t.timestamp;
    }
    return std::get<TimestampWrapEvent>(a).timestamp == std::get<TimestampWrapEvent>(b).timestamp;
}

// The size check is an ASSERT because it ends this helper before the loop can index past the
// shorter vector. It does not end the calling test, which goes on after the call.
void expectEvents(const std::vector<Corvex1Event>& got, const std::vector<Corvex1Event>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], expected[i])) << "event " << i;
}

} // namespace

TEST(Corvex1EventToVantorConverter, SpikesLandOnTheBoardImage)
{
    auto node = nodes::corvex1EventToVantorConverter();
    Probe<vantor::Event> out;
    ASSERT_TRUE(node->addDestination(&out.handle));
    // Wraps are mixed in between the spikes to show that they are dropped while the spikes around
    // them keep their order and timestamps.
    send<Corvex1Event>(*node, batchOf<Corvex1Event>({spike(0, 0, 0, 11), TimestampWrapEvent{5}, spike(3, 3, 255, 12),
                                                     spike(1, 2, 17, 13), spike(2, 1, 16, 14)}));
    send<Corvex1Event>(*node, batchOf<Corvex1Event>({TimestampWrapEvent{6}}));
    node->apply();
    const auto batches = out.received();
    ASSERT_EQ(batches.size(), 2u) << "a batch of wraps only still gives its (empty) batch";
    // The second and third fields fit a 64 by 64 image made of chip, core and neuron tiles. For
    // chip 1, core 2, neuron 17 the third is 32 x 1 + 16 x 0 + 1 = 33, from the low bits of chip
    // and core and the neuron's low four bits. The second is 63 - (32 x 0 + 16 x 1 + 1) = 46, from
    // the high bits, counted down from 63.
    EXPECT_EQ(*batches[0], (std::vector<vantor::Event>{{0, 63, 0, 0, 11, 1},
                                                      {0, 0, 63, 0, 12, 1},
                                                      {0, 46, 33, 0, 13, 0},
                                                      {0, 30, 16, 0, 14, 0}}));
    EXPECT_TRUE(batches[1]->empty());

    // A second pass with nothing queued sends no batch at all, unlike a queued batch that converts
    // to nothing.
    node->apply();
    EXPECT_TRUE(out.received().empty());
}

TEST(Corvex1TimestampWrapEventFilter, KeepsOnlyTheWraps)
{
    auto node = nodes::corvex1TimestampWrapEventFilter();
    Probe<Corvex1Event> out;
    ASSERT_TRUE(node->addDestination(&out.handle));
    send<Corvex1Event>(*node, batchOf<Corvex1Event>({TimestampWrapEvent{1}, spike(0, 0, 1), TimestampWrapEvent{2}}));
    send<Corvex1Event>(*node, batchOf<Corvex1Event>({spike(0, 0, 1)}));
    node->apply();
    const auto batches = out.received();
    ASSERT_EQ(batches.size(), 2u);
    expectEvents(*batches[0], {TimestampWrapEvent{1}, TimestampWrapEvent{2}});
    // This filter answers batch for batch, so a batch of spikes only still comes out, empty. The
    // neuron select node below merges its batches and drops empty results instead.
    EXPECT_TRUE(batches[1]->empty());
}

TEST(Corvex1NeuronSelectNode, SelectsSpikesByNeuronKeyAndForwardsOnlyNonEmptyBatches)
{
    SelectNode node;
    Probe<Corvex1Event> out;
    ASSERT_TRUE(node.addDestination(&out.handle));
    // One spike to select, one differing from it only in the neuron id, one wrap, and the spike
    // whose key is 0, so that a wrap mistaken for key 0 would show.
    const std::vector<Corvex1Event> events{spike(2, 1, 3), spike(2, 1, 4), TimestampWrapEvent{9}, spike(0, 0, 0)};

    // Queues the given batches, runs one pass and returns what arrived since the previous run, so
    // each check below starts from an empty probe.
    const auto run = [&](std::vector<std::vector<Corvex1Event>> batches) {
        for (auto& b : batches) send<Corvex1Event>(node, batchOf(std::move(b)));
        node.apply();
        return out.received();
    };

    auto batches = run({events, {spike(1, 1, 1)}});
    ASSERT_EQ(batches.size(), 1u) << "a new node passes everything, merged";
    expectEvents(*batches[0], {events[0], events[1], events[2], events[3], spike(1, 1, 1)});

    // The key is chip x 1024 + core x 256 + neuron, here 2048 + 256 + 3 = 2307. The -1 matches no
    // event and the repeated key does not duplicate the spike. Once a selection is set, the wrap
    // is no longer passed.
    node.setNeurons({2 * 1024 + 1 * 256 + 3, -1, 2 * 1024 + 1 * 256 + 3});
    batches = run({events});
    ASSERT_EQ(batches.size(), 1u);
    expectEvents(*batches[0], {events[0]});

    node.setNeurons({0});
    // The first batch contributes nothing and the second one spike, and the pass merges them into
    // a single batch.
    batches = run({{spike(0, 0, 5)}, events});
    ASSERT_EQ(batches.size(), 1u);
    expectEvents(*batches[0], {events[3]});

    // An empty selection means that nothing passes. Only reset brings back the pass-everything
    // state of a new node.
    node.setNeurons({});
    EXPECT_TRUE(run({events}).empty()) << "nothing accepted: nothing forwarded";
    EXPECT_TRUE(run({}).empty());

    node.reset();
    batches = run({events});
    ASSERT_EQ(batches.size(), 1u);
    expectEvents(*batches[0], events);
}

TEST(Corvex1NeuronSelectNode, RegisteredNameAndMethodTable)
{
    EXPECT_EQ(kestrum::registeredName<SelectNode>(), "graph::nodes::Corvex1NeuronSelect_corvex1_corvex1_event");
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaFunctionHolder<SelectNode>::memberFuncs,
                     [&](const auto& f) { names.push_back(f.name); });
    // Comparing whole vectors pins the order as well as the names, so moving a row of the table
    // fails here too.
    EXPECT_EQ(names, (std::vector<std::string>{"setNeurons", "reset", "getInputChannel", "addDestination",
                                               "removeDestination"}));
}

TEST(Corvex1BufferSinkNode, KeepsWhatItDoesNotHandOut)
{
    using Buffer = nodes::BufferSinkNode<Corvex1Event>;
    EXPECT_EQ(kestrum::registeredName<Buffer>(), "BufferSinkNode_corvex1_corvex1_event");
    Buffer sink;
    EXPECT_TRUE(sink.getEvents().empty()) << "nothing waiting: an empty list at once";
    const std::vector<Corvex1Event> events{spike(0, 0, 1, 1), TimestampWrapEvent{2}, spike(0, 1, 2, 3),
                                           spike(1, 0, 3, 4), TimestampWrapEvent{5}};
    send<Corvex1Event>(sink, batchOf<Corvex1Event>({events[0], events[1], events[2]}));
    send<Corvex1Event>(sink, batchOf<Corvex1Event>({events[3], events[4]}));
    EXPECT_TRUE(sink.isEmpty()) << "the channel is not looked at";
    // Asking for three of five events with no wait takes both batches out of the channel and keeps
    // the last two in the sink, which is why isEmpty turns false afterwards.
    expectEvents(sink.getNEvents(3, std::chrono::milliseconds(0), {}), {events[0], events[1], events[2]});
    EXPECT_FALSE(sink.isEmpty());
    expectEvents(sink.getNEvents(0, std::chrono::milliseconds(0), {}), {});
    expectEvents(sink.getEvents(), {events[3], events[4]});
}

TEST(Corvex1NeuronSelectNode, AChangeOfNeuronsWaitsForARunningPass)
{
    // A pass that has started filters every batch it takes with one predicate.
    SelectNode node;
    Probe<Corvex1Event> out;
    ASSERT_TRUE(node.addDestination(&out.handle));
    for (int i = 0; i < 200; ++i) send<Corvex1Event>(node, batchOf<Corvex1Event>({spike(0, 0, 1), spike(0, 0, 2)}));
    std::thread pass([&] { node.apply(); });
    // Races with the pass on purpose. If the pass starts first, all 200 spikes of neuron 1 come
    // through; if the change lands first, none do.
    node.setNeurons({2});
    pass.join();
    // Takes whatever the first pass left queued, so the counts cover all 200 batches.
    node.apply();
    std::size_t ones = 0;
    std::size_t twos = 0;
    for (const auto& batch : out.received())
        for (const auto& e : *batch) (std::get<Spike>(e).neuronId == 1 ? ones : twos) += 1;
    EXPECT_EQ(twos, 200u);
    EXPECT_TRUE(ones == 0 || ones == 200) << ones << " spikes of neuron 1: a pass was filtered half and half";
}

TEST(Corvex1Nodes, TheFactoryBuildsThemByName)
{
    auto& factory = graph::EventFilterNodeFactory::getInstance();
    for (const char* name : {"Corvex1NeuronSelect", "Corvex1EventToVantorConverter", "Corvex1TimestampWrapEventFilter"}) {
        auto a = factory.buildEventFilterNode(name);
        auto b = factory.buildEventFilterNode(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_NE(a.get(), b.get()) << "each call makes a new node";
    }
    // The factory returns a pointer to a base type, so the cast checks that the name gives this
    // node type for Corvex1Event. The temporary owner lives until the end of the full expression,
    // long enough for the comparison with null.
    EXPECT_NE(dynamic_cast<SelectNode*>(factory.buildEventFilterNode("Corvex1NeuronSelect").get()), nullptr);
}
