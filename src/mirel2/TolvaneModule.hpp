#pragma once
// The host's side of the FPGA module through which a mirel2 chip is reached on the
// board link. It packs input events into input-interface words inside link packets,
// unpacks the chip's 64-bit output words, pairs reply words with the read requests
// that caused them, and writes the module's registers and actions (power, clocks,
// timestamper, resets, DVS). It only fills the board's outgoing queue and only
// empties its own incoming queue: the board's reader/writer thread does the rest.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <vector>

#include "chip/LinkModule.hpp"
#include "kestrum/Meta.hpp"
#include "mirel2/Mirel2Family.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketQueue.hpp"

extern template class chip::LinkModule<mirel2::Family>;

namespace mirel2 {

class TolvaneModule : public chip::LinkModule<Family> {
public:
    // Words of one input-interface packet: 85 three-byte words fill 255 of its 256 bytes.
    static constexpr std::size_t inputWordBytes = Family::inputWordBytes;
    // Header extension of the input-interface packets.
    static constexpr std::uint8_t inputWordsExtension = Family::inputExtension;
    // The module's clock: dividers and time units are counted in its periods.
    static constexpr double baseClockHz = 50'000'000.0;

    // Register blocks: high half of a divider, low half, enable; a clock's pulse action
    // has the number of its block.
    static constexpr std::uint16_t powerRegister = 1;
    static constexpr std::uint16_t powerOnValue = 31;
    static constexpr std::uint16_t averageClockBlock = 16;
    static constexpr std::uint16_t biasClockBlock = 32;
    static constexpr std::uint16_t inOutInterfaceClockBlock = 48;
    static constexpr std::uint16_t timestamperBlock = 80;

    enum Action : std::uint16_t {
        resetAllAction = 0,
        resetLogicAction = 1,
        disableDvsAction = 2,
        enableDvsAction = 3,
        resetRegistersAction = 4,
    };

    // Queues the route packet on `outgoing`, ahead of everything the module sends later.
    // std::out_of_range "Bad target ID" for a module id above 63.
    TolvaneModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing);
    ~TolvaneModule() override;

    // write: notes the batch's requests and queues its words, at most 85 a packet.
    // read: decodes the packets waiting in the incoming queue when it is called, in
    // arrival order (later ones wait for the next read); reply words become the answers
    // of the oldest pending requests, or readout values when none is pending. Packets of
    // another format than the chip's output are dropped.

    void writeConfig(std::uint16_t address, std::uint16_t value);
    void powerOn();

    // Rates in Hz, above 0 (std::invalid_argument otherwise); every rate from 25 MHz on
    // gives the divider 0.
    void setAverageClkRate(std::int64_t rate);
    void setAverageClk(bool enable);
    void pulseAverageClk();
    void setBiasClkRate(std::int64_t rate);
    void setBiasClk(bool enable);
    void pulseBiasClk();
    void setInOutInterfaceClkRate(std::int64_t rate);
    void setInOutInterfaceClk(bool enable);
    void pulseInOutInterfaceClk();
    // The timestamper's tick in seconds: positive, finite, and short enough for its
    // count of base clock periods to fit the 32 bits of the registers
    // (std::invalid_argument otherwise).
    void setTimestamperTimeUnit(double unit);
    void setTimestamperEnable(bool enable);

    // These two forget the pending requests before their action goes out.
    void resetAll();
    void resetRegisters();
    void resetLogic();
    void disableDvs();
    void enableDvs();
    // Forgets the pending requests and sends nothing: the way back to a known pairing.
    void resetContextSensitiveEventState();

    tolvane::PacketQueue& getIncomingQueue() { return inbox(); }
    std::uint8_t getModuleId() const { return moduleId(); }
    // Requests still waiting for their reply word, and whether the chip answers them.
    std::size_t pendingRequestCount() const;
    bool isMatching() const;

    // The divider of a clock rate, and the count of a time unit, as the registers take them.
    static std::uint32_t clockDivider(std::int64_t rate);
    static std::uint32_t timeUnitCount(double unit);

private:
    const tolvane::ClockBlock averageClock{channel(), averageClockBlock, baseClockHz};
    const tolvane::ClockBlock biasClock{channel(), biasClockBlock, baseClockHz};
    const tolvane::ClockBlock inOutInterfaceClock{channel(), inOutInterfaceClockBlock, baseClockHz};
    const tolvane::ClockBlock timestamper{channel(), timestamperBlock, baseClockHz};
};

} // namespace mirel2

KESTRUM_MEMBERS(mirel2::TolvaneModule, "mirel2::TolvaneModule", (), ());
KESTRUM_FUNCTIONS(mirel2::TolvaneModule, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("write_config", writeConfig), KESTRUM_FUNCTION(resetAll),
                  KESTRUM_FUNCTION(resetLogic), KESTRUM_FUNCTION(disableDvs), KESTRUM_FUNCTION(enableDvs),
                  KESTRUM_FUNCTION(resetRegisters), KESTRUM_FUNCTION(powerOn), KESTRUM_FUNCTION(setAverageClkRate),
                  KESTRUM_FUNCTION(pulseAverageClk), KESTRUM_FUNCTION(setAverageClk),
                  KESTRUM_FUNCTION(setBiasClkRate), KESTRUM_FUNCTION(pulseBiasClk), KESTRUM_FUNCTION(setBiasClk),
                  KESTRUM_FUNCTION(setInOutInterfaceClkRate), KESTRUM_FUNCTION(pulseInOutInterfaceClk),
                  KESTRUM_FUNCTION(setInOutInterfaceClk), KESTRUM_FUNCTION(setTimestamperTimeUnit),
                  KESTRUM_FUNCTION(setTimestamperEnable), KESTRUM_FUNCTION(droppedPackets));
