#pragma once
// The host's side of the FPGA module (module 2) through which a mirel chip is reached on
// a board link: the mirel design's word protocol on mirel's events, the module's
// actions and its register writes. It only fills the board's outgoing queue and only
// empties its own receive queue: the board's reader/writer thread does the rest.
#include <cstdint>

#include "kestrum/Meta.hpp"
#include "mirel/MirelFamily.hpp"
#include "chip/mireldesign/LinkProtocol.hpp"
#include "tolvane/PacketQueue.hpp"

extern template class chip::LinkModule<mirel::Family>;
extern template class chip::mireldesign::ChipModule<mirel::Family>;

namespace mirelDevKit {

class TolvaneModule : public chip::mireldesign::ChipModule<mirel::Family> {
public:
    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    explicit TolvaneModule(tolvane::PacketQueue& outgoing);
    ~TolvaneModule() override;

    tolvane::PacketQueue& getIncomingQueue() { return inbox(); }
};

} // namespace mirelDevKit

KESTRUM_MEMBERS(mirelDevKit::TolvaneModule, "mirelDevKit::TolvaneModule", (), ());
KESTRUM_FUNCTIONS(mirelDevKit::TolvaneModule, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("write_config", writeConfig),
                  KESTRUM_NAMED_FUNCTION("assert_reset", assertReset), KESTRUM_FUNCTION(pulseReadoutClk),
                  KESTRUM_NAMED_FUNCTION("deassert_reset", deassertReset));
