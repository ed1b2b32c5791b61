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

#include "camera/event/DvsEvent.hpp"
#include "graph/BatchKernels.hpp"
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

namespace detail {

// Every camera event as alternative D of V: p = polarity, y and x their low 8 bits,
// timestamp 0.
template <class V, class D>
graph::nodes::EventBatch<V> cameraToDvsInput(const graph::nodes::EventBatch<camera::event::DvsEvent>& in)
{
    static_assert(graph::nodes::detail::alternativeIndex<V, D>() != std::variant_npos, "D is not an alternative of V");
    auto out = std::make_shared<std::vector<V>>();
    graph::nodes::detail::appendMapped(*out, in->data(), in->data() + in->size(), [](const camera::event::DvsEvent& e) {
        D d{};
        d.p = e.polarity;
        d.y = static_cast<std::uint8_t>(e.y);
        d.x = static_cast<std::uint8_t>(e.x);
        d.timestamp = 0;
        return V(std::in_place_type<D>, d);
    });
    return out;
}

} // namespace detail

// V: a chip's input variant, D its DVS input alternative.
template <class V, class D>
std::unique_ptr<iris::NodeInterface> cameraToDvsInputConverter()
{
    using graph::nodes::EventBatch;
    return std::make_unique<graph::nodes::FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(
        detail::cameraToDvsInput<V, D>);
}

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
