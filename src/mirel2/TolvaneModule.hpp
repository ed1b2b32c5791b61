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

#include "kestrum/Meta.hpp"
#include "mirel2/DeviceInterface.hpp"
#include "mirel2/EventCodec.hpp"
#include "tolvane/PacketQueue.hpp"

namespace mirel2 {

class TolvaneModule : public Mirel2DeviceAPIInterface {
public:
    // Words of one input-interface packet: 85 three-byte words fill 255 of its 256 bytes.
    static constexpr std::size_t wordsPerPacket = 85;
    // Header extension of the input-interface packets.
    static constexpr std::uint8_t inputWordsExtension = 15;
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

    // Notes the batch's requests and queues its words, at most 85 a packet.
    void write(const std::vector<event::InputEvent>& events) override;
    // Decodes the packets waiting in the incoming queue when it is called, in arrival
    // order (later ones wait for the next read); reply words become the answers of the
    // oldest pending requests, or readout values when none is pending. Packets of
    // another format than the chip's output are dropped.
    std::vector<event::OutputEvent> read() override;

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

    // Packets from the chip that wait for a read, at most: past this the reader is not
    // keeping up, and the newest packets are let go (counted) instead of piling up.
    static constexpr std::size_t maxQueuedPackets = 65536;

    // Where the board routes this module's packets (its dispatch handler calls this).
    void receive(tolvane::PacketBufferPtr packet);
    // Packets let go because the queue was full.
    std::uint64_t droppedPackets() const { return dropped.load(); }
    tolvane::PacketQueue& getIncomingQueue() { return incoming; }
    std::uint8_t getModuleId() const { return moduleId; }
    // Requests still waiting for their reply word, and whether the chip answers them.
    std::size_t pendingRequestCount() const;
    bool isMatching() const;

    // The divider of a clock rate, and the count of a time unit, as the registers take them.
    static std::uint32_t clockDivider(std::int64_t rate);
    static std::uint32_t timeUnitCount(double unit);

private:
    void sendRegisterWrite(std::uint16_t address, std::uint16_t value);
    void sendDoubleRegisterWrite(std::uint16_t address, std::uint32_t value);
    void sendAction(std::uint16_t action);
    void clearPendingLocked();

    const std::uint8_t moduleId;
    bool matching = false;
    tolvane::PacketQueue incoming;
    tolvane::PacketQueue& outgoing;
    event::PendingRequests pending;
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::size_t> queued{0}; // packets in the incoming queue, for its bound
    // Held for the whole of write, read and the clearing operations: the worker, direct
    // callers and remote calls reach the request-matching state at once.
    mutable std::mutex matchingMutex;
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
                  KESTRUM_FUNCTION(setTimestamperEnable));
