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
KESTRUM_FUNCTIONS(mirel2b::emulated::ChipHandle,
                  KESTRUM_FUNCTION(inputEvents)
                      .documented("The events the emulated chip parsed from what the host sent, in order."),
                  KESTRUM_FUNCTION(inputEventCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputEvents, "n", "timeout_ms")
                      .documented("Waits until the emulated chip holds n events from the host, at most timeout_ms "
                                  "milliseconds; False when the time ran out."),
                  KESTRUM_FUNCTION(chipRegister, "layer", "type", "index")
                      .documented("What the emulated chip's register holds (-1 where it was never written)."),
                  KESTRUM_FUNCTION(registerCount), KESTRUM_FUNCTION(answersRequests),
                  KESTRUM_FUNCTION(spikeWord, "layer", "feature", "y", "x", "timestamp")
                      .documented("The chip's output word of one spike, for play; ValueError for a field out of "
                                  "range."),
                  KESTRUM_FUNCTION(dvsWord, "p", "y", "x", "timestamp")
                      .documented("The chip's output word of one DVS event, for play; ValueError for a field out of "
                                  "range."),
                  KESTRUM_FUNCTION(replyWord, "value")
                      .documented("The chip's reply word carrying value, for play."));
