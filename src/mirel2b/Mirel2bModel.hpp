#pragma once
// The host's model of one mirel2b chip: its device (the test board's chip module, held
// by reference), a sink node into which input batches for the chip are pushed, a
// source node from which the chip's output batches flow, and a worker thread that
// moves events between them for as long as the model lives. It also applies a whole
// configuration: validated, translated into write events, written in one go.
#include "chip/Model.hpp"
#include "kestrum/Meta.hpp"
#include "mirel2b/Mirel2bFamily.hpp"
#include "mirel2b/TolvaneModule.hpp"

namespace mirel2b {

using Mirel2bModel = chip::Model<Family>;

} // namespace mirel2b

extern template class chip::Model<mirel2b::Family>;

KESTRUM_MEMBERS(mirel2b::Mirel2bModel, "mirel2b::Mirel2bModel", (), ());
KESTRUM_FUNCTIONS(mirel2b::Mirel2bModel, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_FUNCTION(applyConfiguration), KESTRUM_FUNCTION(getSourceNode),
                  KESTRUM_FUNCTION(getSinkNode));
