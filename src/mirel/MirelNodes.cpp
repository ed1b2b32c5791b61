#include "mirel/MirelNodes.hpp"

#include "chip/mireldesign/Nodes.hpp"

namespace mirel::nodes {

const graph::FilterNodeRegistration filterNodes = chip::mireldesign::registerNodes<Tag>({
    .memberSelect = "MirelMemberSelect",
    .forward = "MirelForward",
    .dvsToVantor = "MirelDvsToVantorConverter",
    .cameraToInput = "cameraToMirelInput",
    .davis346ToInput = "Davis346Center128ToMirelInput",
    .typeFilter = "MirelEventTypeFilter_OutputEvents",
});

} // namespace mirel::nodes
