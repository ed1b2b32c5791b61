#pragma once
// What a program holds of the emulated mirel chip (board.chip() on a 0x5BC1 board): the
// design's handle (chip/mireldesign/emulation/ChipHandle.hpp) on mirel's tag, filed for
// the dev kit's board.
#include "chip/mireldesign/emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "mirel/emulation/Chip.hpp"

namespace mirel::emulated {

using ChipHandle = ::chip::mireldesign::emulated::ChipHandle<Tag>;

} // namespace mirel::emulated

extern template class chip::mireldesign::emulated::ChipHandle<mirel::Tag>;

EMULATION_LINK_CHIPS(mirelDesignChips);

KESTRUM_MEMBERS(mirel::emulated::ChipHandle, "_emulation::MirelDesignChip", (), ());
KESTRUM_BASES(mirel::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(mirel::emulated::ChipHandle, KESTRUM_FUNCTION(groupWords), KESTRUM_FUNCTION(groupWordCount),
                  KESTRUM_WAITING_FUNCTION(awaitGroupWords), KESTRUM_FUNCTION(readsAnswered),
                  KESTRUM_FUNCTION(chipRegister), KESTRUM_FUNCTION(memory), KESTRUM_FUNCTION(neuron),
                  KESTRUM_FUNCTION(weight), KESTRUM_FUNCTION(bias), KESTRUM_FUNCTION(pixelKilled),
                  KESTRUM_FUNCTION(killedPixels));
