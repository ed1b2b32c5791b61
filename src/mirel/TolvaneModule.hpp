#pragma once
// The host's side of the FPGA module (module 2) through which a mirel chip is reached on
// a board link: the design's chip module (chip/mireldesign/LinkProtocol.hpp) on mirel's
// events, with the module's actions and its register writes. It only fills the board's
// outgoing queue and only empties its own receive queue: the board's reader/writer thread
// does the rest.
#include "kestrum/meta/Meta.hpp"
#include "mirel/MirelFamily.hpp"

extern template class chip::LinkModule<mirel::Family>;
extern template class chip::mireldesign::ChipModule<mirel::Family>;

namespace mirelDevKit {

using TolvaneModule = chip::mireldesign::ChipModule<mirel::Family>;

} // namespace mirelDevKit

KESTRUM_MEMBERS(mirelDevKit::TolvaneModule, "mirelDevKit::TolvaneModule", (), ());
KESTRUM_FUNCTIONS(mirelDevKit::TolvaneModule, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_WAITING_FUNCTION("write_config", writeConfig),
                  KESTRUM_NAMED_WAITING_FUNCTION("assert_reset", assertReset),
                  KESTRUM_WAITING_FUNCTION(pulseReadoutClk),
                  KESTRUM_NAMED_WAITING_FUNCTION("deassert_reset", deassertReset), KESTRUM_FUNCTION(droppedPackets),
                  KESTRUM_FUNCTION(shortWords), KESTRUM_FUNCTION(refusedWords), KESTRUM_FUNCTION(unreadPackets),
                  KESTRUM_FUNCTION(droppedWords), KESTRUM_FUNCTION(unreadWords));
