#include "fennic/FennicNodes.hpp"

#include "chip/mireldesign/Nodes.hpp"

namespace fennic::nodes {

const graph::FilterNodeRegistration filterNodes = chip::mireldesign::registerNodes<Tag>({
    .memberSelect = "FennicMemberSelect",
    .forward = "FennicForward",
    .dvsToVantor = "FennicDvsToVantorConverter",
    .cameraToInput = "cameraToFennicInput",
    .davis346ToInput = "Davis346Center128ToFennicInput",
    .typeFilter = "FennicEventTypeFilter_OutputEvents",
});

} // namespace fennic::nodes
