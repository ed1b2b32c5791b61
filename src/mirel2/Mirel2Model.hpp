#pragma once
// The host's model of one mirel2 chip: the chip's device interface, a sink node into
// which input batches for the chip are pushed, a source node from which the chip's
// output batches flow, and a worker thread that moves events between the nodes and the
// device for as long as the model lives. It also applies a whole-chip configuration:
// validated, translated into write events, written in one go.
#include "chip/Model.hpp"
#include "kestrum/Meta.hpp"
#include "mirel2/DeviceInterface.hpp"
#include "mirel2/Mirel2Family.hpp"

namespace mirel2 {

using Mirel2Model = chip::Model<Family>;

} // namespace mirel2

extern template class chip::Model<mirel2::Family>;


KESTRUM_MEMBERS(mirel2::Mirel2Model, "mirel2::Mirel2Model", (), ());
KESTRUM_FUNCTIONS(mirel2::Mirel2Model, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("apply_configuration", applyConfiguration),
                  KESTRUM_NAMED_FUNCTION("get_source_node", getSourceNode),
                  KESTRUM_NAMED_FUNCTION("get_sink_node", getSinkNode));
