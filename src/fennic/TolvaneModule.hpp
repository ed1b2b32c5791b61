#pragma once
// The host's side of the FPGA module (module 2) through which the fennic chip of a dev
// kit is reached on the board link: the mirel design's word protocol on fennic's
// events, the module's actions and its register writes. It only fills the board's
// outgoing queue and only empties its own receive queue: the board's reader/writer
// thread does the rest.
#include <cstdint>

#include "fennic/FennicFamily.hpp"
#include "kestrum/Meta.hpp"
#include "chip/mireldesign/LinkProtocol.hpp"
#include "tolvane/PacketQueue.hpp"

extern template class chip::LinkModule<fennic::Family>;
extern template class chip::mireldesign::ChipModule<fennic::Family>;

namespace fennicDevKit {

class TolvaneModule : public chip::mireldesign::ChipModule<fennic::Family> {
public:
    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    explicit TolvaneModule(tolvane::PacketQueue& outgoing);
    ~TolvaneModule() override;

    tolvane::PacketQueue& getIncomingQueue() { return inbox(); }
};

} // namespace fennicDevKit

KESTRUM_MEMBERS(fennicDevKit::TolvaneModule, "fennicDevKit::TolvaneModule", (), ());
// Unlike mirel's module, the register reset is reachable from Python.
KESTRUM_FUNCTIONS(fennicDevKit::TolvaneModule, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("write_config", writeConfig),
                  KESTRUM_NAMED_FUNCTION("assert_reset", assertReset), KESTRUM_FUNCTION(pulseReadoutClk),
                  KESTRUM_NAMED_FUNCTION("reset_registers", resetRegisters),
                  KESTRUM_NAMED_FUNCTION("deassert_reset", deassertReset));
