#pragma once
// What a program holds of an emulated mirel2b chip (board.chip() on a mirel2b test
// board): the CNN chips' handle (chip/cnn/emulation/ChipHandle.hpp) on mirel2b's chip,
// with the events it parsed, its registers, and the output words it can be scripted
// with. The chip is filed for the mirel2b test board's FX3 board (chip-set id 8).
#include "chip/cnn/emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "mirel2b/emulation/Chip.hpp"

namespace mirel2b::emulated {

using ChipHandle = ::chip::cnn::emulated::ChipHandle<Chip>;

} // namespace mirel2b::emulated

extern template class chip::cnn::emulated::ChipHandle<mirel2b::emulated::Chip>;

EMULATION_LINK_CHIPS(mirel2bChips);

KESTRUM_MEMBERS(mirel2b::emulated::ChipHandle, "_emulation::Mirel2bChip", (), ());
KESTRUM_BASES(mirel2b::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(mirel2b::emulated::ChipHandle, KESTRUM_FUNCTION(inputEvents), KESTRUM_FUNCTION(inputEventCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputEvents), KESTRUM_FUNCTION(chipRegister),
                  KESTRUM_FUNCTION(registerCount), KESTRUM_FUNCTION(answersRequests), KESTRUM_FUNCTION(spikeWord),
                  KESTRUM_FUNCTION(dvsWord), KESTRUM_FUNCTION(replyWord));
