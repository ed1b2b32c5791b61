/*
 * Sends batches of events through single graph nodes and checks what comes out: a node that wraps
 * a function, a forwarder, and converters between camera, chip and vantor events. Input waits in
 * the node until apply() is called, and the results land in a Probe that must be attached as a
 * destination before that. Batches are shared pointers, and several tests compare the pointers or
 * the data addresses, not just the contents, to tell whether a batch was shared, copied or had its
 * memory used again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "FilterTestEvents.hpp"
#include "camera/event/DvsEvent.hpp"
#include "camera/CameraNodes.hpp"
#include "chip/Nodes.hpp"
#include "graph/EventConverters.hpp"
#include "graph/FunctionFilter.hpp"
#include "vantor/Event.hpp"

using namespace filtertest;
using camera::event::DvsEvent;
using testchip::event::OutputEvent;
using Chip = testchip::event::OutputEvent;
namespace tc = testchip::event;
namespace nodes = graph::nodes;

namespace {

// Sends the input through a freshly built node and returns the one batch that comes out.
template <class In, class Out>
std::vector<Out> convert(std::unique_ptr<iris::NodeInterface> node, std::vector<In> input)
{
    Probe<Out> out;
    EXPECT_TRUE(node->addDestination(&out.handle));
    send(*node, batchOf(std::move(input)));
    node->apply();
    auto batches = out.received();
    EXPECT_EQ(batches.size(), 1u);
    // The size check above does not stop the function, so an empty list has to be caught here
    // before front() is called. The events are copied out, so the result does not depend on the
    // probe or the node.
    return batches.empty() ? std::vector<Out>{} : *batches.front();
}

// Widens all six fields to one number type, so that a single comparison covers the whole event and
// a mismatch prints each value. The order is source, y, x, layer, timestamp, feature, with y ahead
// of x.
std::vector<std::uint64_t> fields(const vantor::Event& e)
{
    return {e.source, e.y, e.x, e.layer, e.timestamp, e.feature};
}

} // namespace

TEST(FunctionFilter, OneOutputBatchPerInputBatchInOrderToEveryDestination)
{
    using Node = nodes::FunctionFilter<BatchOf<int>, BatchOf<int>>;
    int calls = 0;
    Node node([&](const BatchOf<int>& in) {
        ++calls;
        auto out = std::make_shared<std::vector<int>>();
        for (int v : *in) out->push_back(v * 10);
        return out;
    });
    Probe<int> a;
    Probe<int> b;
    ASSERT_TRUE(node.addDestination(&a.handle));
    ASSERT_TRUE(node.addDestination(&b.handle));

    // With no input waiting, apply() must neither call the function nor send an empty batch.
    node.apply();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(a.received().empty());

    send(node, batchOf<int>({1, 2}));
    // An empty batch is still a batch: it reaches the function and gives an empty output. The null
    // one after it gives none, so four sends make three calls and three outputs.
    send(node, batchOf<int>({}));
    send(node, BatchOf<int>{}); // a null batch is skipped, not dereferenced
    send(node, batchOf<int>({3}));
    node.apply();
    EXPECT_EQ(calls, 3);
    const auto inA = a.received();
    const auto inB = b.received();
    ASSERT_EQ(inA.size(), 3u);
    ASSERT_EQ(inB.size(), 3u);
    EXPECT_EQ(*inA[0], (std::vector<int>{10, 20}));
    EXPECT_TRUE(inA[1]->empty());
    EXPECT_EQ(*inA[2], (std::vector<int>{30}));
    // Compares pointers: the function runs once per batch, not once per destination, and both
    // probes get the same object.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(inA[i], inB[i]) << "destinations share the batch objects";
}

TEST(FunctionFilter, RefusesAnEmptyFunction)
{
    using Node = nodes::FunctionFilter<BatchOf<int>, BatchOf<int>>;
    // The refusal comes from the constructor, before a batch could reach the node.
    EXPECT_THROW(Node(Node::Function{}), std::invalid_argument);
}

TEST(EventConverters, ForwarderHandsOnTheVeryBatchItReceived)
{
    auto node = nodes::forward<Chip>();
    Probe<Chip> out;
    ASSERT_TRUE(node->addDestination(&out.handle));
    const auto batch = batchOf<Chip>({tc::Spike{1, 2, 3, 4, 5}, tc::NeuronValue{0, -1}});
    send(*node, batch);
    node->apply();
    const auto received = out.received();
    ASSERT_EQ(received.size(), 1u);
    // Equality of the pointers, not of the events, so a forwarder that made an equal copy would
    // fail.
    EXPECT_EQ(received[0], batch);
}

TEST(EventConverters, CameraAndChipEventsToVantorEvents)
{
    // Camera: (0, y, x, 0, low 32 bits of the timestamp, polarity).
    const auto camera = convert<DvsEvent, vantor::Event>(
        nodes::cameraToVantorConverter(),
        {DvsEvent{7, 3, true, (std::int64_t{1} << 32) + 5}, DvsEvent{65535, 1, false, -1}});
    ASSERT_EQ(camera.size(), 2u);
    EXPECT_EQ(fields(camera[0]), (std::vector<std::uint64_t>{0, 3, 7, 0, 5, 1}));
    EXPECT_EQ(fields(camera[1]), (std::vector<std::uint64_t>{0, 1, 65535, 0, 0xFFFFFFFFu, 0}));

    // DVS only: the DVS event's own layer is not used; spikes and other events are dropped.
    const auto dvs = convert<Chip, vantor::Event>(
        nodes::dvsToVantorConverter<Chip, tc::DvsEvent>(),
        {tc::Spike{2, 9, 3, 7, 100}, tc::DvsEvent{5, true, 3, 7, 100}, tc::NeuronValue{1, 2},
         tc::DvsEvent{0, false, 255, 0, 7}});
    ASSERT_EQ(dvs.size(), 2u);
    EXPECT_EQ(fields(dvs[0]), (std::vector<std::uint64_t>{0, 3, 7, 0, 100, 1}));
    EXPECT_EQ(fields(dvs[1]), (std::vector<std::uint64_t>{0, 255, 0, 0, 7, 0}));

    // Spikes and DVS events, told apart by the source, found by type wherever the
    // variant puts them.
    using Reordered = std::variant<tc::NeuronValue, tc::DvsEvent, tc::Spike>;
    const auto both = convert<Chip, vantor::Event>(
        nodes::spikesAndDvsToVantorConverter<Chip, tc::Spike, tc::DvsEvent>(),
        {tc::DvsEvent{0, true, 3, 7, 100}, tc::NeuronValue{1, 2}, tc::Spike{2, 9, 3, 7, 100}});
    const auto reordered = convert<Reordered, vantor::Event>(
        nodes::spikesAndDvsToVantorConverter<Reordered, tc::Spike, tc::DvsEvent>(),
        {tc::DvsEvent{0, true, 3, 7, 100}, tc::NeuronValue{1, 2}, tc::Spike{2, 9, 3, 7, 100}});
    for (const auto* out : {&both, &reordered}) {
        ASSERT_EQ(out->size(), 2u);
        EXPECT_EQ(fields((*out)[0]), (std::vector<std::uint64_t>{1, 3, 7, 0, 100, 1}));
        EXPECT_EQ(fields((*out)[1]), (std::vector<std::uint64_t>{0, 3, 7, 2, 100, 9}));
    }
}

// A converter writes into memory it used before once every receiver has let go of
// it, and never into a batch that a receiver still holds.
TEST(EventConverters, OutputMemoryIsUsedAgainOnlyAfterItsLastHolderLetsGo)
{
    auto node = nodes::spikesAndDvsToVantorConverter<Chip, tc::Spike, tc::DvsEvent>();
    Probe<vantor::Event> out;
    ASSERT_TRUE(node->addDestination(&out.handle));
    // Sends n equal spikes marked by their x and returns the one batch they become. The local list
    // of batches ends with the call, so the caller's pointer decides how long that batch stays
    // held.
    const auto pass = [&](std::uint8_t x, std::size_t n) {
        send(*node, batchOf(std::vector<Chip>(n, tc::Spike{2, 9, 3, x, 100})));
        node->apply();
        auto batches = out.received();
        EXPECT_EQ(batches.size(), 1u);
        return batches.empty() ? BatchOf<vantor::Event>{} : batches.front();
    };
    const auto xsOf = [](const BatchOf<vantor::Event>& batch) {
        std::vector<std::uint64_t> xs;
        for (const auto& e : *batch) xs.push_back(e.x);
        return xs;
    };

    auto first = pass(1, 1000);
    auto second = pass(2, 1000);
    // The lines below dereference both pointers, so the test has to stop here if either is null.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->data(), second->data());
    EXPECT_EQ(xsOf(first), std::vector<std::uint64_t>(1000, 1)) << "a batch still held is left as it was";
    EXPECT_EQ(xsOf(second), std::vector<std::uint64_t>(1000, 2));

    // The address is kept only to be compared after the batch has been let go; it is not read
    // through.
    const auto* memory = second->data();
    second.reset();
    // Fewer events than the 1000 before, so they fit the old memory without a new allocation, and
    // a leftover tail would show as extra entries.
    const auto third = pass(3, 500);
    EXPECT_EQ(third->data(), memory) << "the memory let go is used again";
    EXPECT_EQ(xsOf(third), std::vector<std::uint64_t>(500, 3)) << "with nothing of the earlier batch left over";
    EXPECT_EQ(xsOf(first), std::vector<std::uint64_t>(1000, 1));
}

// The empty result alone would not prove this, since convert also returns an empty list when no
// batch arrives; its own check for exactly one batch does.
TEST(EventConverters, BatchWithNothingToConvertStillGivesAnEmptyBatch)
{
    const auto out = convert<Chip, vantor::Event>(nodes::dvsToVantorConverter<Chip, tc::DvsEvent>(),
                                                  {tc::Spike{1, 1, 1, 1, 1}, tc::Spike{2, 2, 2, 2, 2}});
    EXPECT_TRUE(out.empty());
}

TEST(EventConverters, CameraEventsToChipInputEvents)
{
    using tc::InputEvent;
    using tc::RouterEvent;
    // Coordinates past 255 keep their low 8 bits: x 300 becomes 44 and y 262 becomes 6. In the
    // router event 13 is fixed, followed by the polarity, y and x.
    const std::vector<DvsEvent> input{{300, 10, true, 99}, {5, 256 + 6, false, 1}};

    EXPECT_EQ((convert<DvsEvent, InputEvent>(::chip::cameraToChipInputConverter<InputEvent>(), input)),
              (std::vector<InputEvent>{RouterEvent{13, 1, 10, 44}, RouterEvent{13, 0, 6, 5}}));

    // The DVS input event always gets timestamp 0; it is found by type.
    using Reordered = std::variant<tc::DvsEvent, tc::WriteRegister>;
    EXPECT_EQ((convert<DvsEvent, tc::DvsInputEvent>(::chip::cameraToDvsInputConverter<tc::DvsInputEvent, tc::DvsEvent>(),
                                                      input)),
              (std::vector<tc::DvsInputEvent>{tc::DvsEvent{0, true, 10, 44, 0}, tc::DvsEvent{0, false, 6, 5, 0}}));
    EXPECT_EQ((convert<DvsEvent, Reordered>(::chip::cameraToDvsInputConverter<Reordered, tc::DvsEvent>(), input)),
              (std::vector<Reordered>{tc::DvsEvent{0, true, 10, 44, 0}, tc::DvsEvent{0, false, 6, 5, 0}}));
}

TEST(EventConverters, Davis346CentreWindowKeepsItsBoundsAndMovesToTheOrigin)
{
    using tc::InputEvent;
    using tc::RouterEvent;
    // The window is 128 by 128, x from 110 to 237 and y from 66 to 193, both ends included. Each
    // of the first four events misses it by one in a single coordinate, so every edge is tested
    // alone. The corners less (110, 66) become (0, 0) and (127, 127).
    const std::vector<DvsEvent> input{
        {109, 100, true, 0}, {238, 100, true, 0}, {150, 65, true, 0}, {150, 194, true, 0}, // just outside
        {110, 66, true, 0},  {237, 193, false, 0},                                         // corners
        {0, 0, true, 0},     {345, 259, true, 0},
    };
    EXPECT_EQ((convert<DvsEvent, InputEvent>(::chip::davis346Center128ToChipInputConverter<InputEvent>(), input)),
              (std::vector<InputEvent>{RouterEvent{13, 1, 0, 0}, RouterEvent{13, 0, 127, 127}}));
}
