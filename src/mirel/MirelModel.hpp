#pragma once
// The host's model of one mirel chip: the chip's device (borrowed: a board owns its chip
// module), a sink node into which input batches for the chip are pushed, a source node
// from which the chip's output batches flow, and a worker thread that moves events
// between the nodes and the device for as long as the model lives. It also applies a
// whole-chip configuration: validated, translated into write events, written in one go.
#include "chip/Model.hpp"
#include "kestrum/Meta.hpp"
#include "mirel/DeviceInterface.hpp"
#include "mirel/MirelFamily.hpp"

namespace mirel {

using MirelModel = chip::Model<Family>;

} // namespace mirel

extern template class chip::Model<mirel::Family>;

KESTRUM_MEMBERS(mirel::MirelModel, "mirel::MirelModel", (), ());
KESTRUM_FUNCTIONS(mirel::MirelModel, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("apply_configuration", applyConfiguration),
                  KESTRUM_FUNCTION(getSourceNode), KESTRUM_FUNCTION(getSinkNode));
