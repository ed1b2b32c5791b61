// The graph nodes on the mirel2 event variants: their registered names, the type
// filter's table of mirel2 names and its bare-alternative outputs, the member-select
// predicates on every output alternative, the counters, and the named builder the
// event filter graph finds.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "camera/event/DvsEvent.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/FunctionFilter.hpp"
#include "vantor/Event.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "mirel2/Mirel2Nodes.hpp"

using namespace mirel2::event;
namespace nodes = mirel2::nodes;

namespace {

// A channel of batches of T wired as a destination, and what reached it.
template <class T>
struct Probe {
    using Batch = std::shared_ptr<std::vector<T>>;
    // The probe owns this channel and the handle below holds it only weakly, so the probe has to
    // outlive any node that sends to it. It is also declared first because the handle's
    // initializer reads it.
    std::shared_ptr<iris::Channel<Batch>> channel = std::make_shared<iris::Channel<Batch>>();
    std::any handle = std::weak_ptr<iris::Channel<Batch>>(channel);

    // Takes batches off the channel until none is waiting. Whatever one call returns is gone for
    // the next, so a later call shows only what was sent in between.
    std::vector<Batch> batches()
    {
        std::vector<Batch> out;
        while (auto batch = channel->tryReceive()) out.push_back(*batch);
        return out;
    }
    // Joins the batches in order of arrival. Batch borders vanish, and an empty batch looks the
    // same as no batch, so a test that cares about either calls batches() instead.
    std::vector<T> events()
    {
        std::vector<T> out;
        for (const auto& batch : batches()) out.insert(out.end(), batch->begin(), batch->end());
        return out;
    }
};

// Puts one batch straight on the node's input channel; the node handles it only when apply() or
// the graph's compute() runs. The events are taken by value, so the shared list can be sent again
// and again.
template <class Node>
void send(Node& node, std::vector<OutputEvent> events)
{
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so the type
    // here must match the node's channel handle exactly.
    const auto* handle = std::any_cast<std::weak_ptr<iris::Channel<std::shared_ptr<std::vector<OutputEvent>>>>>(
        node.getInputChannel());
    // A failed ASSERT returns from this helper only; the calling test runs on without its batch.
    ASSERT_NE(handle, nullptr);
    handle->lock()->push(std::make_shared<std::vector<OutputEvent>>(std::move(events)));
}

// One event of each alternative, some twice, with members that the cases below tell apart.
const std::vector<OutputEvent> mixed = {
    Spike{0, 3, 1, 2, 5},          // 0
    Spike{1, 0, 0, 0, 261},        // 1
    DvsEvent{true, 1, 2, 5},       // 2
    DvsEvent{false, 0, 0, 300},    // 3
    InputInterfaceEvent{7, true},  // 4
    S2PMonitorEvent{7},            // 5
    NeuronValue{1, true, -1},      // 6
    BiasValue{0, false, 1},        // 7
    WeightValue{2, false, -1},     // 8
    RegisterValue{0, 1, 2, 7},     // 9
    MemoryValue{1, 0, 0, 7, 300},  // 10
    ReadoutValue{256},             // 11
    ContextSensitiveEvent{7},      // 12
};

// Builds the expected output from positions in the list above, in the order given. Filters are
// expected to keep the input order, so callers list positions in ascending order. Positions are
// not range-checked and must stay below 13.
std::vector<OutputEvent> pick(std::vector<std::size_t> indices)
{
    std::vector<OutputEvent> out;
    for (const auto i : indices) out.push_back(mixed[i]);
    return out;
}

} // namespace

TEST(Mirel2Nodes, InstancesAreRegisteredUnderTheirPrefixAndTheVariantsSnakeCaseName)
{
    EXPECT_EQ(kestrum::registeredName<nodes::SourceNode>(), "BasicSourceNode_mirel2_event_output_event");
    EXPECT_EQ(kestrum::registeredName<nodes::SinkNode>(), "BasicSinkNode_mirel2_event_input_event");
    EXPECT_EQ(kestrum::registeredName<nodes::BufferSinkNode>(), "BufferSinkNode_mirel2_event_output_event");
    EXPECT_EQ(kestrum::registeredName<nodes::OutputCounter>(), "EventCounterSink_mirel2_event_output_event");
    EXPECT_EQ(kestrum::registeredName<nodes::InputCounter>(), "EventCounterSink_mirel2_event_input_event");
    EXPECT_EQ(kestrum::registeredName<nodes::TypeFilterNode>(),
              "graph::nodes::EventTypeFilter_mirel2_event_output_event");
    EXPECT_EQ(kestrum::registeredName<nodes::MemberSelectNode>(), "graph::nodes::MemberSelect_mirel2_event_output_event");
}

// Each row names a value list, a member and the positions that must survive. An event passes when
// it has a member of exactly that name and the member's full value is in the list. An empty list
// or an unknown member name keeps nothing, unlike a node that was never given a list.
TEST(Mirel2Nodes, MemberSelectTestsTheNamedMemberOfEachAlternativeAgainstTheList)
{
    struct Case {
        std::vector<std::uint8_t> values;
        const char* member;
        std::vector<std::size_t> kept;
    };
    // List values are 8 bits wide but members can be wider or signed. Cut to 8 bits, 261 would
    // become 5 and -1 would become 255, so the "timestamp" and "weight" rows would keep extra
    // events if the comparison narrowed the member.
    const std::vector<Case> cases = {
        {{}, "layer", {}},
        {{0}, "layer", {0, 9, 10}},        // Spike, RegisterValue, MemoryValue of layer 0
        {{1}, "p", {2}},                   // a bool compares as 0 or 1
        {{1}, "dataSel", {10}},
        {{1}, "data_sel", {}},             // the reflected name, not the Python one
        {{255}, "weight", {}},             // -1 is no 255
        {{5}, "timestamp", {0, 2}},        // 261 and 300 are past any list value
        {{7}, "value", {4, 5, 12}},        // every alternative with a member "value"
        {{7}, "Value", {}},
        {{1, 1, 0}, "kill", {6, 7, 8}},    // repeats change nothing
        {{7}, "data", {9}},
        {{0, 1, 2, 3}, "nothing", {}},
    };
    for (const auto& c : cases) {
        nodes::MemberSelectNode node;
        Probe<OutputEvent> out;
        ASSERT_TRUE(node.addDestination(&out.handle));
        node.setWhiteList(c.values, c.member);
        send(node, mixed);
        node.apply();
        // Compares whole sequences, so a changed order or a doubled event fails as well as a wrong
        // choice.
        EXPECT_EQ(out.events(), pick(c.kept)) << c.member;
    }

    // Pass-all at first and after reset; with nothing waiting a pass still sends one empty batch.
    nodes::MemberSelectNode node;
    Probe<OutputEvent> out;
    ASSERT_TRUE(node.addDestination(&out.handle));
    send(node, mixed);
    node.apply();
    EXPECT_EQ(out.events(), mixed);
    node.setWhiteList({3}, "feature");
    node.reset();
    send(node, mixed);
    node.apply();
    EXPECT_EQ(out.events(), mixed);
    // The events() call just before has drained the probe, so the single batch found next can only
    // come from this pass without input.
    node.apply();
    const auto batches = out.batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0]->empty());
}

TEST(Mirel2Nodes, TheTypeFilterSelectsByQualifiedMirel2NamesAndFeedsBareRecords)
{
    nodes::TypeFilterNode node;
    const auto& types = node.getAvailableTypes();
    // Copied to a vector so that the order counts too: the whole variant first, then its
    // alternatives in the order of the variant.
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.end()),
              (std::vector<std::string>{"mirel2::event::OutputEvent", "mirel2::event::Spike", "mirel2::event::DvsEvent",
                                        "mirel2::event::InputInterfaceEvent", "mirel2::event::S2PMonitorEvent",
                                        "mirel2::event::NeuronValue", "mirel2::event::BiasValue",
                                        "mirel2::event::WeightValue", "mirel2::event::RegisterValue",
                                        "mirel2::event::MemoryValue", "mirel2::event::ReadoutValue",
                                        "mirel2::event::ContextSensitiveEvent"}));
    // The message is checked as well as the type, hence try and catch. An exception of another
    // type leaves the test body and fails it.
    try {
        node.setDesiredType("Spike");
        FAIL() << "an unqualified name was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The desired type: \"Spike\" is unknown!");
    }

    Probe<OutputEvent> whole;
    Probe<Spike> spikes;
    Probe<DvsEvent> dvs;
    Probe<mirel2::event::InputEvent> inputs;
    ASSERT_TRUE(node.addDestination(&whole.handle));
    ASSERT_TRUE(node.addDestination(&spikes.handle));
    ASSERT_TRUE(node.addDestination(&dvs.handle));
    EXPECT_FALSE(node.addDestination(&inputs.handle)); // input events are no output alternative
    EXPECT_TRUE(node.addDestination(&spikes.handle)); // listed already: a destination, once

    // One selected type feeds two kinds of destination: the variant channel gets the spikes still
    // wrapped as OutputEvent, the Spike channel gets them as bare records.
    node.setDesiredType("mirel2::event::Spike");
    EXPECT_EQ(node.getDesiredType(), "mirel2::event::Spike");
    send(node, mixed);
    node.apply();
    EXPECT_EQ(whole.events(), pick({0, 1}));
    // Two spikes, not four: the second addDestination of this handle must not have made a second
    // entry.
    EXPECT_EQ(spikes.events(), (std::vector<Spike>{std::get<Spike>(mixed[0]), std::get<Spike>(mixed[1])}));
    // Shows that no DvsEvent arrived; it does not tell whether an empty batch was sent.
    EXPECT_TRUE(dvs.events().empty());
}

TEST(Mirel2Nodes, CountersCountEventsOfTheirVariantSinceTheLastCall)
{
    nodes::InputCounter inputs;
    nodes::OutputCounter outputs;
    nodes::SourceNode source;
    ASSERT_TRUE(source.addDestination(outputs.getInput()));
    EXPECT_FALSE(source.addDestination(inputs.getInput())); // a channel of input events
    source.write(std::vector<OutputEvent>(100, Spike{}));
    // An empty batch must add nothing to the count of 100.
    source.write({});
    EXPECT_EQ(outputs.getCount(), 100u);
    // Reading the count also clears it, so the second call finds zero.
    EXPECT_EQ(outputs.getCount(), 0u);

    graph::nodes::BasicSourceNode<InputEvent> inputSource;
    ASSERT_TRUE(inputSource.addDestination(inputs.getInput()));
    inputSource.write({RouterEvent{}, ReadRegisterValue{}});
    // Exactly 2 also shows that none of the 100 output events reached this counter after its
    // handle was refused.
    EXPECT_EQ(inputs.getCount(), 2u);
}

TEST(Mirel2Nodes, TheSourceTakesOnlyLiveHandlesOfThisProcessAndTheSinkHandsItsBufferOver)
{
    nodes::SourceNode source;
    nodes::BufferSinkNode buffer;
    kestrum::BoxedPtr foreign = buffer.getInput();
    // Only the process id of this copy changes, so the refusal rests on that alone. The buffer's
    // own handle is still accepted below.
    foreign.pid += 1;
    EXPECT_FALSE(source.addDestination(foreign));
    // The same channel again is not added again (it is a destination): it is served once.
    ASSERT_TRUE(source.addDestination(buffer.getInput()));
    EXPECT_TRUE(source.addDestination(buffer.getInput()));
    source.write({Spike{1, 2, 3, 4, 5}});
    // Had the repeated handle been listed twice, the spike would appear here twice.
    EXPECT_EQ(buffer.getEvents(), (std::vector<OutputEvent>{Spike{1, 2, 3, 4, 5}}));

    nodes::SinkNode sink;
    graph::nodes::BasicSourceNode<InputEvent> producer;
    ASSERT_TRUE(producer.addDestination(sink.getInputNode()));
    producer.write({RouterEvent{1, 2, 3, 4}});
    producer.write({RouterEvent{5, 6, 7, 8}});
    // One batch per call: the second waits for the next one.
    EXPECT_EQ(sink.getEventBuf(), (std::vector<InputEvent>{RouterEvent{1, 2, 3, 4}}));
    EXPECT_EQ(sink.getEventBuf(), (std::vector<InputEvent>{RouterEvent{5, 6, 7, 8}}));
    // With both batches handed over, a further call returns an empty vector.
    EXPECT_TRUE(sink.getEventBuf().empty());
}

TEST(Mirel2Nodes, TheEventFilterGraphBuildsMirel2MemberSelectByName)
{
    auto node = graph::EventFilterNodeFactory::getInstance().buildEventFilterNode("Mirel2MemberSelect");
    ASSERT_NE(dynamic_cast<nodes::MemberSelectNode*>(node.get()), nullptr);

    graph::EventFilterGraph graph;
    const auto id = graph.addFilterNode("Mirel2MemberSelect");
    ASSERT_TRUE(id.has_value());
    // Sets up the node that the graph itself runs, so the list takes effect in compute(). The
    // reference cast throws std::bad_cast if the name built another type.
    auto& select = dynamic_cast<nodes::MemberSelectNode&>(*graph.getSharedNode(*id));
    select.setWhiteList({1}, "layer");
    Probe<OutputEvent> out;
    ASSERT_TRUE(graph.addDestination(*id, &out.handle));
    send(select, mixed);
    graph.compute();
    // Only the second spike has layer 1. The NeuronValue and the MemoryValue also begin with a 1,
    // but that member is not their layer.
    EXPECT_EQ(out.events(), pick({1}));
}

TEST(Mirel2Nodes, TheFamilysConvertersAreBuiltByNameWithTheirBatchTypes)
{
    auto& factory = graph::EventFilterNodeFactory::getInstance();
    using Batch = std::shared_ptr<std::vector<OutputEvent>>;
    using VantorBatch = std::shared_ptr<std::vector<vantor::Event>>;
    using CameraBatch = std::shared_ptr<std::vector<camera::event::DvsEvent>>;
    using InputBatch = std::shared_ptr<std::vector<mirel2::event::InputEvent>>;
    const auto toVantor = factory.buildEventFilterNode("Mirel2DvsToVantorConverter");
    // The cast gives null unless both the input and the output batch type match. The extra
    // parentheses keep the comma between the template arguments from splitting the macro's
    // arguments.
    EXPECT_NE((dynamic_cast<graph::nodes::FunctionFilter<Batch, VantorBatch>*>(toVantor.get())), nullptr);
    const auto fromCamera = factory.buildEventFilterNode("cameraToMirel2Input");
    EXPECT_NE((dynamic_cast<graph::nodes::FunctionFilter<CameraBatch, InputBatch>*>(fromCamera.get())), nullptr);
    // Each call builds a new node. The first one is still alive here, so its address cannot have
    // been reused and differing pointers do mean differing nodes.
    EXPECT_NE(factory.buildEventFilterNode("Mirel2DvsToVantorConverter").get(), toVantor.get());
}
