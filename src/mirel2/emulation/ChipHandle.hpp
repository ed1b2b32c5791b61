#pragma once
// What a program holds of an emulated mirel2 chip (board.chip() on a board whose
// profile carries one): the CNN chips' handle (chip/cnn/emulation/ChipHandle.hpp) on
// mirel2's chip, with the events it parsed and the spike words it sends. The chip is
// filed for the mirel2 dev kit's FX3 board (chip-set id 4).
#include "chip/cnn/emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "mirel2/emulation/Chip.hpp"

namespace mirel2::emulated {

using ChipHandle = ::chip::cnn::emulated::ChipHandle<Chip>;

} // namespace mirel2::emulated

extern template class chip::cnn::emulated::ChipHandle<mirel2::emulated::Chip>;

EMULATION_LINK_CHIPS(mirel2Chips);

KESTRUM_MEMBERS(mirel2::emulated::ChipHandle, "_emulation::Mirel2Chip", (), ());
KESTRUM_BASES(mirel2::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(mirel2::emulated::ChipHandle, KESTRUM_FUNCTION(inputEvents), KESTRUM_FUNCTION(inputEventCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputEvents), KESTRUM_FUNCTION(spikeWord));
