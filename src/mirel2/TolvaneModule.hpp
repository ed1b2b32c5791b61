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
KESTRUM_FUNCTIONS(mirel2::TolvaneModule,
                  KESTRUM_FUNCTION(read)
                      .documented("The chip's events that arrived since the last read, in order."),
                  KESTRUM_FUNCTION(write, "events")
                      .documented("Writes these input events to the chip."),
                  KESTRUM_NAMED_WAITING_FUNCTION("write_config", writeConfig, "address", "value")
                      .documented("Writes value to the chip module's register address; returns once it reached the "
                                  "board."),
                  KESTRUM_WAITING_FUNCTION(resetAll)
                      .documented("Resets the whole chip; returns once the reset reached the board."),
                  KESTRUM_WAITING_FUNCTION(resetLogic), KESTRUM_WAITING_FUNCTION(disableDvs),
                  KESTRUM_WAITING_FUNCTION(enableDvs), KESTRUM_WAITING_FUNCTION(resetRegisters),
                  KESTRUM_WAITING_FUNCTION(powerOn)
                      .documented("Powers the chip up."),
                  KESTRUM_WAITING_FUNCTION(setAverageClkRate, "rate"), KESTRUM_WAITING_FUNCTION(pulseAverageClk),
                  KESTRUM_WAITING_FUNCTION(setAverageClk, "enable"), KESTRUM_WAITING_FUNCTION(setBiasClkRate, "rate"),
                  KESTRUM_WAITING_FUNCTION(pulseBiasClk), KESTRUM_WAITING_FUNCTION(setBiasClk, "enable"),
                  KESTRUM_WAITING_FUNCTION(setInOutInterfaceClkRate, "rate")
                      .documented("Sets the chip's in/out interface clock to rate."),
                  KESTRUM_WAITING_FUNCTION(pulseInOutInterfaceClk),
                  KESTRUM_WAITING_FUNCTION(setInOutInterfaceClk, "enable")
                      .documented("Turns the chip's in/out interface clock on or off."),
                  KESTRUM_WAITING_FUNCTION(setTimestamperTimeUnit, "unit"),
                  KESTRUM_WAITING_FUNCTION(setTimestamperEnable, "enable"),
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
