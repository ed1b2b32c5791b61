/*
 * Runs the conformance suite over the mirel2 events, nodes, devices and kit, one named group per
 * type list.
 */
#include "ConformanceSuite.hpp"
#include "mirel2/Mirel2EventTypes.hpp"
#include "mirel2/Mirel2KitTypes.hpp"
#include "mirel2/Mirel2NodeTypes.hpp"

KESTRUM_CONFORMANCE(Mirel2Events, MIREL2_EVENT_TYPES);
KESTRUM_CONFORMANCE(Mirel2Nodes, MIREL2_NODE_TYPES);
KESTRUM_CONFORMANCE(Mirel2Devices, MIREL2_DEVICE_TYPES);
KESTRUM_CONFORMANCE(Mirel2Kit, MIREL2_KIT_TYPES);
