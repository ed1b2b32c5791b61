#pragma once
// The emulated fennic chip: the chip of the mirel design (chip/mireldesign/emulation) on
// fennic's tag, at module 2 of the dev kit's 0x5BC1 FX3 board, and the handle a program
// holds of it (board.chip()), for programs on fennic alone, such as its tests. The board
// has the mirel dev kit's ids, and a board has one profile and one chip class: the module
// takes the board's from mirel's emulation, the same design's chip.
#include "chip/mireldesign/emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "fennic/Tag.hpp"

namespace fennic::emulated {

namespace words = ::chip::mireldesign::emulated::words;
using Chip = ::chip::mireldesign::emulated::Chip<Tag>;
using ChipHandle = ::chip::mireldesign::emulated::ChipHandle<Tag>;

} // namespace fennic::emulated

extern template class chip::mireldesign::emulated::Chip<fennic::Tag>;
extern template class chip::mireldesign::emulated::ChipHandle<fennic::Tag>;

EMULATION_LINK_CHIPS(fennicChips);
