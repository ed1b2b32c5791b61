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
KESTRUM_FUNCTIONS(fennicDevKit::TolvaneModule, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_WAITING_FUNCTION("write_config", writeConfig),
                  KESTRUM_NAMED_WAITING_FUNCTION("assert_reset", assertReset),
                  KESTRUM_WAITING_FUNCTION(pulseReadoutClk),
                  KESTRUM_NAMED_WAITING_FUNCTION("reset_registers", resetRegisters),
                  KESTRUM_NAMED_WAITING_FUNCTION("deassert_reset", deassertReset), KESTRUM_FUNCTION(droppedPackets),
                  KESTRUM_FUNCTION(shortWords), KESTRUM_FUNCTION(refusedWords), KESTRUM_FUNCTION(unreadPackets),
                  KESTRUM_FUNCTION(droppedWords), KESTRUM_FUNCTION(unreadWords));
