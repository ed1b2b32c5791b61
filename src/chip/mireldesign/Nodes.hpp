#pragma once
// The graph nodes of a family built on this design that the event filter graph builds by
// name: the family files them under its own names (NodeNames), in its nodes unit.
#include <cstdint>

#include "chip/CameraInput.hpp"
#include "chip/Nodes.hpp"
#include "chip/mireldesign/Family.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventFilterGraph.hpp"

namespace chip::mireldesign {

// The names a family files its graph nodes under, for the event filter graph to build
// them by name.
struct NodeNames {
    const char* memberSelect;
    // Every batch passed on as it came.
    const char* forward;
    // DVS events for the visualiser; the rest is dropped.
    const char* dvsToVantor;
    // A camera's events as router events into the chip's sensor layer; pixels the sensor
    // does not have are dropped, not wrapped onto others.
    const char* cameraToInput;
    const char* davis346ToInput;
    const char* typeFilter;
};

template <class Tag>
graph::FilterNodeRegistration registerNodes(const NodeNames& names)
{
    using F = Family<Tag>;
    using Nodes = chip::Nodes<F>;
    using Input = typename F::InputEvent;
    using Output = typename F::OutputEvent;
    return {
        {names.memberSelect, Nodes::memberSelect},
        {names.forward, graph::nodes::forward<Output>},
        {names.dvsToVantor, graph::nodes::dvsToVantorConverter<Output, typename F::DvsOutputEvent>},
        {names.cameraToInput, chip::cameraToChipInputConverter<Input, F::sensorSize>},
        {names.davis346ToInput, chip::davis346Center128ToChipInputConverter<Input>},
        {names.typeFilter, Nodes::typeFilter},
    };
}

// Camera events that the family's camera converter dropped because they lie outside the sensor.
template <class Tag>
std::uint64_t cameraEventsOutOfRange()
{
    return chip::cameraEventsOutOfRange<event::InputEvent<Tag>, Family<Tag>::sensorSize>();
}

} // namespace chip::mireldesign
