#pragma once
// The emulated mirel chip: the chip of the mirel design (chip/mireldesign/emulation) on
// mirel's tag, behind module 2 of the dev kit's 0x5BC1 FX3 board and of the test board's
// Opal Kelly module.
#include "chip/mireldesign/emulation/Chip.hpp"
#include "mirel/Tag.hpp"

namespace mirel::emulated {

namespace words = ::chip::mireldesign::emulated::words;
using Chip = ::chip::mireldesign::emulated::Chip<Tag>;

} // namespace mirel::emulated

extern template class chip::mireldesign::emulated::Chip<mirel::Tag>;
