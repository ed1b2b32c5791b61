#pragma once
// The host's side of the FPGA module through which a mirel2 chip is reached on the
// board link. It packs input events into input-interface words inside link packets,
// unpacks the chip's 64-bit output words, pairs reply words with the read requests
// that caused them, and writes the module's registers and actions (power, clocks,
// timestamper, resets, DVS). It only fills the board's outgoing queue and only
// empties its own incoming queue: the board's reader/writer thread does the rest.
#include <cstddef>
#include <cstdint>

#include "chip/cnn/CnnLinkModule.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2/Mirel2Family.hpp"
#include "tolvane/PacketQueue.hpp"

namespace mirel2 {
class TolvaneModule;
}

extern template class chip::LinkModule<mirel2::Family>;
extern template class chip::cnn::CnnLinkModule<mirel2::Family, mirel2::TolvaneModule>;

namespace mirel2 {

class TolvaneModule : public chip::cnn::CnnLinkModule<Family, TolvaneModule> {
public:
    // Words of one input-interface packet: 85 three-byte words fill 255 of its 256 bytes.
    static constexpr std::size_t inputWordBytes = Family::inputWordBytes;
    // Header extension of the input-interface packets.
    static constexpr std::uint8_t inputWordsExtension = Family::inputExtension;

    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    // std::out_of_range "Bad target ID" for a module id above 63.
    TolvaneModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing);
    ~TolvaneModule() override;

    // write: notes the batch's requests and queues its words, at most 85 a packet.
    // read: decodes the packets waiting in the incoming queue when it is called, in
    // arrival order (later ones wait for the next read); reply words become the answers
    // of the oldest pending requests, or readout values when none is pending. Packets of
    // another format than the chip's output are dropped.
};

} // namespace mirel2

KESTRUM_MEMBERS(mirel2::TolvaneModule, "mirel2::TolvaneModule", (), ());
KESTRUM_FUNCTIONS(mirel2::TolvaneModule, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_WAITING_FUNCTION("write_config", writeConfig), KESTRUM_WAITING_FUNCTION(resetAll),
                  KESTRUM_WAITING_FUNCTION(resetLogic), KESTRUM_WAITING_FUNCTION(disableDvs),
                  KESTRUM_WAITING_FUNCTION(enableDvs), KESTRUM_WAITING_FUNCTION(resetRegisters),
                  KESTRUM_WAITING_FUNCTION(powerOn), KESTRUM_WAITING_FUNCTION(setAverageClkRate),
                  KESTRUM_WAITING_FUNCTION(pulseAverageClk), KESTRUM_WAITING_FUNCTION(setAverageClk),
                  KESTRUM_WAITING_FUNCTION(setBiasClkRate), KESTRUM_WAITING_FUNCTION(pulseBiasClk),
                  KESTRUM_WAITING_FUNCTION(setBiasClk), KESTRUM_WAITING_FUNCTION(setInOutInterfaceClkRate),
                  KESTRUM_WAITING_FUNCTION(pulseInOutInterfaceClk), KESTRUM_WAITING_FUNCTION(setInOutInterfaceClk),
                  KESTRUM_WAITING_FUNCTION(setTimestamperTimeUnit), KESTRUM_WAITING_FUNCTION(setTimestamperEnable),
                  KESTRUM_FUNCTION(droppedPackets), KESTRUM_FUNCTION(shortWords), KESTRUM_FUNCTION(refusedWords),
                  KESTRUM_FUNCTION(unreadPackets), KESTRUM_FUNCTION(droppedWords), KESTRUM_FUNCTION(unreadWords));
