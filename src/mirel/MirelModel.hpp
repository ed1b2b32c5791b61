#pragma once
// The host's model of one mirel chip: the chip layer's model (chip/Model.hpp) on the
// family, compiled once in the family's own unit.
#include "chip/Model.hpp"
#include "mirel/MirelFamily.hpp"

namespace mirel {

using MirelModel = chip::Model<Family>;

} // namespace mirel

extern template class chip::Model<mirel::Family>;

CHIP_MODEL(mirel::MirelModel, "mirel::MirelModel", "apply_configuration", "getSourceNode", "getSinkNode");
