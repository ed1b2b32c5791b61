#pragma once
// The host's model of the fennic chip: the chip's device (borrowed: the dev kit owns its
// chip module), a sink node into which input batches for the chip are pushed, a source
// node from which the chip's output batches flow, and a worker thread that moves events
// between the nodes and the device for as long as the model lives. It also applies a
// whole-chip configuration: validated, translated into write events, written in one go.
#include "chip/Model.hpp"
#include "fennic/DeviceInterface.hpp"
#include "fennic/FennicFamily.hpp"
#include "kestrum/Meta.hpp"

namespace fennic {

using FennicModel = chip::Model<Family>;

} // namespace fennic

extern template class chip::Model<fennic::Family>;

KESTRUM_MEMBERS(fennic::FennicModel, "fennic::FennicModel", (), ());
KESTRUM_FUNCTIONS(fennic::FennicModel, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("apply_configuration", applyConfiguration),
                  KESTRUM_FUNCTION(getSourceNode), KESTRUM_FUNCTION(getSinkNode));
