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
KESTRUM_FUNCTIONS(mirel2::emulated::ChipHandle,
                  KESTRUM_FUNCTION(inputEvents)
                      .documented("The events the emulated chip parsed from what the host sent, in order."),
                  KESTRUM_FUNCTION(inputEventCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputEvents, "n", "timeout_ms")
                      .documented("Waits until the emulated chip holds n events from the host, at most timeout_ms "
                                  "milliseconds; False when the time ran out."),
                  KESTRUM_FUNCTION(spikeWord, "layer", "feature", "y", "x", "timestamp")
                      .documented("The chip's output word of one spike, for play; ValueError for a field out of "
                                  "range."));
