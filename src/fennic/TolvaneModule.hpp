#pragma once
// The host's side of the FPGA module (module 2) through which the fennic chip of a dev
// kit is reached on the board link: the design's chip module
// (chip/mireldesign/LinkProtocol.hpp) on fennic's events, with the module's actions and
// its register writes. It only fills the board's outgoing queue and only empties its own
// receive queue: the board's reader/writer thread does the rest.
#include "kestrum/meta/Meta.hpp"
#include "fennic/FennicFamily.hpp"

extern template class chip::LinkModule<fennic::Family>;
extern template class chip::mireldesign::ChipModule<fennic::Family>;

namespace fennicDevKit {

using TolvaneModule = chip::mireldesign::ChipModule<fennic::Family>;

} // namespace fennicDevKit

KESTRUM_MEMBERS(fennicDevKit::TolvaneModule, "fennicDevKit::TolvaneModule", (), ());
// Unlike mirel's module, the register reset is reachable from Python.
KESTRUM_FUNCTIONS(fennicDevKit::TolvaneModule,
                  KESTRUM_FUNCTION(read)
                      .documented("The chip's events that arrived since the last read, in order."),
                  KESTRUM_FUNCTION(write, "events")
                      .documented("Writes these input events to the chip."),
                  KESTRUM_NAMED_WAITING_FUNCTION("write_config", writeConfig, "address", "value")
                      .documented("Writes value to the chip module's register address; returns once it reached the "
                                  "board."),
                  KESTRUM_NAMED_WAITING_FUNCTION("assert_reset", assertReset),
                  KESTRUM_WAITING_FUNCTION(pulseReadoutClk),
                  KESTRUM_NAMED_WAITING_FUNCTION("reset_registers", resetRegisters),
                  KESTRUM_NAMED_WAITING_FUNCTION("deassert_reset", deassertReset),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the chip module let go because its inbox was full."),
                  KESTRUM_FUNCTION(shortWords)
                      .documented("Trailing pieces of packets too short for a word, dropped."),
                  KESTRUM_FUNCTION(refusedWords)
                      .documented("Words the decoder could not read as an event, skipped."),
                  KESTRUM_FUNCTION(unreadPackets)
                      .documented("Packets of a kind the chip module does not decode, let go unread."),
                  KESTRUM_FUNCTION(droppedWords)
                      .documented("The chip's words that the dropped packets carried."),
                  KESTRUM_FUNCTION(unreadWords)
                      .documented("The words the unread packets carried."));
