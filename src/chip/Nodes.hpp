#pragma once
// The event-graph nodes of a chip family F: the model's source (chip output) and sink
// (chip input), and the buffer, counters, type filter and member select that programs
// wire to them; and the converters between the chip and its neighbours, which find the
// alternatives they convert by type, wherever the family's variants put them.
//
// F provides InputEvent and OutputEvent; for the converters also
//   SpikeEvent, DvsOutputEvent   the output alternatives the visualiser draws
//                                (source 0 and source 1)
//   DvsInputEvent                the input alternative a camera's events become
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "chip/CameraInput.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/EventTypeFilterNode.hpp"
#include "graph/FunctionFilter.hpp"
#include "graph/MemberSelectNode.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "iris/NodeInterface.hpp"

namespace chip {

template <class F>
struct Nodes {
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;

    using Source = graph::nodes::BasicSourceNode<OutputEvent>;
    using Sink = graph::nodes::BasicSinkNode<InputEvent>;
    using Buffer = graph::nodes::BufferSinkNode<OutputEvent>;
    using OutputCounter = graph::nodes::EventCounterSink<OutputEvent>;
    using InputCounter = graph::nodes::EventCounterSink<InputEvent>;
    using TypeFilter = graph::nodes::EventTypeFilterNode<OutputEvent>;
    using MemberSelect = graph::nodes::MemberSelectNode<OutputEvent>;

    // Builders for the event filter graph's catalogue, each a new node.
    static std::unique_ptr<iris::NodeInterface> memberSelect() { return std::make_unique<MemberSelect>(); }
    static std::unique_ptr<iris::NodeInterface> typeFilter() { return std::make_unique<TypeFilter>(); }
    // Spikes as source 0, DVS events as source 1; the rest is dropped.
    static std::unique_ptr<iris::NodeInterface> toVantor()
    {
        return graph::nodes::spikesAndDvsToVantorConverter<OutputEvent, typename F::SpikeEvent,
                                                           typename F::DvsOutputEvent>();
    }
    // A camera's events into the chip's DVS input.
    static std::unique_ptr<iris::NodeInterface> cameraToInput()
    {
        return cameraToDvsInputConverter<InputEvent, typename F::DvsInputEvent>();
    }

    // The builders a family files with the event filter graph's catalogue, for the graph
    // to build its nodes by name; a row left empty is not filed.
    struct Rows {
        graph::EventFilterNodeFactory::Builder memberSelect;
        // Every batch passed on as it came.
        graph::EventFilterNodeFactory::Builder forward;
        // Output events for the visualiser.
        graph::EventFilterNodeFactory::Builder toVantor;
        // A camera's events into the chip's input.
        graph::EventFilterNodeFactory::Builder cameraToInput;
        // The central 128 x 128 window of a DAVIS346 into the chip's input.
        graph::EventFilterNodeFactory::Builder davis346ToInput;
        graph::EventFilterNodeFactory::Builder typeFilter;
    };

    // Files the rows under the names made of the family's prefix ("Mine": "MineMemberSelect",
    // "MineForward", "MineDvsToVantorConverter", "cameraToMineInput",
    // "Davis346Center128ToMineInput", "MineEventTypeFilter_OutputEvents"). What it gives
    // is the family's registration, declared with GRAPH_LINK_FILTER_NODES.
    static graph::FilterNodeRegistration file(const std::string& prefix, const Rows& rows)
    {
        auto& factory = graph::EventFilterNodeFactory::getInstance();
        const auto add = [&](const std::string& name, const graph::EventFilterNodeFactory::Builder& builder) {
            if (builder) factory.registerNodeBuilder(name, builder);
        };
        add(prefix + "MemberSelect", rows.memberSelect);
        add(prefix + "Forward", rows.forward);
        add(prefix + "DvsToVantorConverter", rows.toVantor);
        add("cameraTo" + prefix + "Input", rows.cameraToInput);
        add("Davis346Center128To" + prefix + "Input", rows.davis346ToInput);
        add(prefix + "EventTypeFilter_OutputEvents", rows.typeFilter);
        return {};
    }
};

} // namespace chip
