#pragma once
// The host's model of one mirel2b chip: the chip layer's model (chip/Model.hpp) on the
// family, compiled once in the family's own unit.
#include "chip/Model.hpp"
#include "mirel2b/Mirel2bFamily.hpp"
#include "mirel2b/TolvaneModule.hpp"

namespace mirel2b {

using Mirel2bModel = chip::Model<Family>;

} // namespace mirel2b

extern template class chip::Model<mirel2b::Family>;

CHIP_MODEL(mirel2b::Mirel2bModel, "mirel2b::Mirel2bModel", "applyConfiguration", "getSourceNode", "getSinkNode");
