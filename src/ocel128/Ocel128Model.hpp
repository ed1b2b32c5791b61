#pragma once
// The host's model of one ocel128 sensor: the chip layer's model (chip/Model.hpp) on the
// family, compiled once in the family's own unit.
#include "chip/Model.hpp"
#include "ocel128/Ocel128Family.hpp"

namespace ocel128 {

using Ocel128Model = chip::Model<Family>;

} // namespace ocel128

extern template class chip::Model<ocel128::Family>;

CHIP_MODEL(ocel128::Ocel128Model, "ocel128::Ocel128Model", "apply_configuration", "get_source_node", "get_sink_node");
