#pragma once
// The host's model of one mirel2 chip: the chip layer's model (chip/Model.hpp) on the
// family, compiled once in the family's own unit.
#include "chip/Model.hpp"
#include "mirel2/Mirel2Family.hpp"

namespace mirel2 {

using Mirel2Model = chip::Model<Family>;

} // namespace mirel2

extern template class chip::Model<mirel2::Family>;

CHIP_MODEL(mirel2::Mirel2Model, "mirel2::Mirel2Model", "apply_configuration", "get_source_node", "get_sink_node");
