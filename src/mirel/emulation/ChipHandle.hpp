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
KESTRUM_FUNCTIONS(mirel::emulated::ChipHandle,
                  KESTRUM_FUNCTION(groupWords, "group")
                      .documented("The words of group 1 to 7 the emulated chip received, in order."),
                  KESTRUM_FUNCTION(groupWordCount, "group"),
                  KESTRUM_WAITING_FUNCTION(awaitGroupWords, "group", "n", "timeout_ms"),
                  KESTRUM_FUNCTION(readsAnswered),
                  KESTRUM_FUNCTION(chipRegister, "core", "index")
                      .documented("What the emulated chip's register holds (-1 where it was never written)."),
                  KESTRUM_FUNCTION(memory, "core", "address"),
                  KESTRUM_FUNCTION(neuron, "layer", "address")
                      .documented("What the emulated chip's neuron memory holds at address of layer."),
                  KESTRUM_FUNCTION(weight, "layer", "address"), KESTRUM_FUNCTION(bias, "layer", "address"),
                  KESTRUM_FUNCTION(pixelKilled, "y", "x"),
                  KESTRUM_FUNCTION(killedPixels)
                      .documented("The pixels the host killed, (y, x, y, x, ...) in order."));
