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
#include <variant>
#include <vector>

#include "chip/CameraInput.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventCounterSink.hpp"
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

};

} // namespace chip
