#pragma once
// The host's model of one ocel128 sensor: the sensor's device (borrowed from its board),
// a sink node into which input batches are pushed, a source node from which the sensor's
// output batches flow, and a worker thread that moves events between them for as long as
// the model lives. It also applies a whole configuration: validated, translated into the
// twenty register writes, written in one go.
#include "chip/Model.hpp"
#include "kestrum/Meta.hpp"
#include "ocel128/DeviceInterface.hpp"
#include "ocel128/Ocel128Family.hpp"

namespace ocel128 {

using Ocel128Model = chip::Model<Family>;

} // namespace ocel128

extern template class chip::Model<ocel128::Family>;

KESTRUM_MEMBERS(ocel128::Ocel128Model, "ocel128::Ocel128Model", (), ());
KESTRUM_FUNCTIONS(ocel128::Ocel128Model, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("apply_configuration", applyConfiguration),
                  KESTRUM_NAMED_FUNCTION("get_source_node", getSourceNode),
                  KESTRUM_NAMED_FUNCTION("get_sink_node", getSinkNode));
