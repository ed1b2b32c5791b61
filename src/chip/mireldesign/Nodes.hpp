#pragma once
// The graph nodes of a family built on this design that the event filter graph builds by
// name: the family files them under names made of its prefix, in its nodes unit.
#include <cstdint>

#include "chip/CameraInput.hpp"
#include "chip/NodeRows.hpp"
#include "chip/Nodes.hpp"
#include "chip/mireldesign/Family.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventFilterGraph.hpp"

namespace chip::mireldesign {

// Files the family's graph nodes under the names made of its prefix (chip::fileNodes):
// DVS events alone go to the visualiser, and a camera's events become router events into
// the chip's sensor layer, pixels the sensor does not have dropped, not wrapped onto others.
template <class Tag>
graph::FilterNodeRegistration registerNodes(const char* prefix)
{
    using F = Family<Tag>;
    using Nodes = chip::Nodes<F>;
    using Input = typename F::InputEvent;
    using Output = typename F::OutputEvent;
    return chip::fileNodes(prefix, {
        .memberSelect = Nodes::memberSelect,
        .forward = graph::nodes::forward<Output>,
        .toVantor = graph::nodes::dvsToVantorConverter<Output, typename F::DvsOutputEvent>,
        .cameraToInput = chip::cameraToChipInputConverter<Input, F::sensorSize>,
        .davis346ToInput = chip::davis346Center128ToChipInputConverter<Input>,
        .typeFilter = Nodes::typeFilter,
    });
}

} // namespace chip::mireldesign
