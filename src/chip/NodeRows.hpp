#pragma once
// The graph nodes a chip family files with the event filter graph's catalogue, for the
// graph to build them by name, under names made of the family's prefix. Only a family's
// nodes unit includes this.
#include <string>

#include "graph/EventFilterGraph.hpp"

namespace chip {

// The family's builders; a row left empty is not filed.
struct NodeRows {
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
// "Davis346Center128ToMineInput", "MineEventTypeFilter_OutputEvents"). What it gives is
// the family's registration, declared with GRAPH_LINK_FILTER_NODES.
inline graph::FilterNodeRegistration fileNodes(const std::string& prefix, const NodeRows& rows)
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

} // namespace chip
