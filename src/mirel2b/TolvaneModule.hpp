#pragma once
// The host's side of the FPGA module (board-link module 2) through which the mirel2b
// test board reaches its chip: input events go out as input-interface words, three
// bytes each and 85 to a packet; the chip's 64-bit output words come back in raw
// packets and are decoded, its reply words paired with the requests that caused them;
// the module's registers and actions drive power, clocks, timestamper, resets and DVS.
// It only fills the board's outgoing queue and only empties its own inbox: the board's
// reader/writer thread does the rest.
#include <cstdint>

#include "chip/cnn/CnnLinkModule.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2b/Mirel2bFamily.hpp"
#include "tolvane/PacketQueue.hpp"

namespace mirel2bTestboard {
class TolvaneModule;
}

extern template class chip::LinkModule<mirel2b::Family>;
extern template class chip::cnn::CnnLinkModule<mirel2b::Family, mirel2bTestboard::TolvaneModule>;

namespace mirel2bTestboard {

class TolvaneModule : public chip::cnn::CnnLinkModule<mirel2b::Family, TolvaneModule> {
public:
    static constexpr std::uint8_t defaultModuleId = 2;

    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    explicit TolvaneModule(tolvane::PacketQueue& outgoing, std::uint8_t moduleId = defaultModuleId);
    ~TolvaneModule() override;

    // write: checks and encodes the whole batch, notes its requests (a batch that would
    // take them past their bound is refused whole, std::invalid_argument) and queues its
    // words; a refused batch sends and notes nothing.
    // read: decodes the packets waiting, in arrival order; a reply word answers the
    // oldest pending request, or is a readout value when none is pending or the request
    // cannot be answered by it (that request is dropped and counted).

    // Batches refused because of the bound on pending requests.
    std::uint64_t refusedBatches() const;
};

} // namespace mirel2bTestboard

KESTRUM_MEMBERS(mirel2bTestboard::TolvaneModule, "mirel2bTestboard::TolvaneModule", (), ());
KESTRUM_FUNCTIONS(mirel2bTestboard::TolvaneModule,
                  KESTRUM_FUNCTION(read)
                      .documented("The chip's events that arrived since the last read, in order."),
                  KESTRUM_FUNCTION(write, "events")
                      .documented("Writes these input events to the chip."),
                  KESTRUM_WAITING_FUNCTION(writeConfig, "address", "value")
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
