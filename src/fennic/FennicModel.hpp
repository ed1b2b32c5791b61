#pragma once
// The host's model of one fennic chip: the chip layer's model (chip/Model.hpp) on the
// family, compiled once in the family's own unit.
#include "chip/Model.hpp"
#include "fennic/FennicFamily.hpp"

namespace fennic {

using FennicModel = chip::Model<Family>;

} // namespace fennic

extern template class chip::Model<fennic::Family>;

CHIP_MODEL(fennic::FennicModel, "fennic::FennicModel", "apply_configuration", "getSourceNode", "getSinkNode");
