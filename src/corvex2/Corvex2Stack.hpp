#pragma once
// The corvex2 stack board: an Opal Kelly FPGA module driving up to four chips, their
// index carried in the device and event words. It reports SADC samples per chip and
// firing rates per chip and core. The chip count is set once (by setNumberOfChips or
// by the first getModel); the stores exist for four chips from the start and the count
// only bounds access, so a late count never resizes what the link thread writes.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "corvex2/Corvex2Board.hpp"

namespace corvex2 {

// The board as a kit: an Opal Kelly module (vendor 0x151F) that its USB ids alone tell
// apart, opened by its place through the device server's own row.
inline constexpr boards::common::KitProfile CORVEX2_STACK_KIT{"CORVEX Stack", 0x151F, 0x0130, std::nullopt, 0};
inline const std::string CORVEX2_STACK_DEVICE_TYPE_NAME = CORVEX2_STACK_KIT.name;

class Corvex2Stack : public Corvex2Board {
public:
    explicit Corvex2Stack(const device::DeviceInfo& info, Corvex2QueueBounds bounds = {});
    ~Corvex2Stack() override;

    std::uint32_t getNumberOfChips() const override { return numberOfChips.load(); }
    void setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name,
                                    std::uint16_t value) override;
    void inputInterfaceWriteRaw(std::uint32_t chip, std::vector<std::uint64_t> words) override;
    void writeChipWords(std::uint32_t chip, const std::vector<std::uint64_t>& words, kestrum::RowName row) override;
    void inputInterfaceWriteEvents(std::uint32_t chip, std::vector<std::uint32_t> events) override;
    void enableOutput(BusId bus, bool on) override;
    bool getOutputEnableStatus(BusId bus) const override;
    bool sendReset(ResetType type, std::uint8_t chips) override;
    std::array<std::uint32_t, SadcChannels> getSadcValues(std::uint32_t chip) const override;
    std::uint32_t getSadcValue(std::uint32_t chip, std::uint32_t channel) const override;
    std::array<std::uint32_t, NeuronsPerCore> getFiringRates(std::uint32_t chip, std::uint32_t core) const override;
    std::uint32_t getFiringRate(std::uint32_t chip, std::uint32_t core, std::uint32_t neuron) const override;

    // Sets the chip count once: false for 0 or once the count is fixed; above 4 is 4.
    bool setNumberOfChips(std::uint32_t n);
    void gridBusWriteEvents(std::vector<std::uint32_t> events);
    void writeEvents(BusId bus, std::uint32_t chip, const std::vector<std::uint32_t>& events);
    void receiveRawEvents(tolvane::PacketBufferPtr packet) override;
    void handleAdcSampleData(const std::uint32_t* payload);
    void handleRateData(const std::uint32_t* payload);

private:
    void enableMaskSent(std::uint16_t mask) override;
    // The model read the count once.
    void modelMade() override { chipCountFixed = true; }
    void checkChip(std::uint32_t chip) const;

    std::atomic<std::uint32_t> numberOfChips{1};
    bool chipCountFixed = false; // under modelMutex
    bool gridBusOutputEnabled = false;
    bool sadcOutputEnabled = false;
    std::array<RateArray<SadcChannels>, MaxChips> sadcValues;
    std::array<std::array<RateArray<NeuronsPerCore>, NumCores>, MaxChips> firingRates;
};

} // namespace corvex2

// Served from a device server's store; the model is reached through getModel. The event
// writes only queue their packets: served at once, they take none of the threads that the
// server keeps for calls that wait.
KESTRUM_MEMBERS(corvex2::Corvex2Stack, "corvex2::Corvex2Stack", (), ());
KESTRUM_FUNCTIONS(corvex2::Corvex2Stack, KESTRUM_FUNCTION(setNumberOfChips, "count"),
                  KESTRUM_FUNCTION(getDeviceTypeName), KESTRUM_FUNCTION(getNumberOfChips),
                  KESTRUM_WAITING_FUNCTION(configureOpalKelly, "bit_file")
                      .documented("Loads the FPGA of the Opal Kelly module from this bit file; True once it took it."),
                  KESTRUM_WAITING_FUNCTION(resetFpga),
                  KESTRUM_FUNCTION(getModel)
                      .documented("The model of the board's chip: apply_configuration, write, read and its source "
                                  "and sink nodes."),
                  KESTRUM_WAITING_FUNCTION(setFpgaCorvex2ModuleConfig, "group", "name", "value"),
                  KESTRUM_WAITING_FUNCTION(inputInterfaceWriteRaw, "chip", "words"),
                  KESTRUM_FUNCTION(inputInterfaceWriteEvents, "chip", "events"),
                  KESTRUM_WAITING_FUNCTION(enableOutput, "bus", "on")
                      .documented("Turns the output of this bus on or off."),
                  KESTRUM_FUNCTION(getOutputEnableStatus, "bus"), KESTRUM_FUNCTION(outputRead),
                  KESTRUM_FUNCTION(gridBusWriteEvents, "events"),
                  KESTRUM_FUNCTION(outputPacketsDropped)
                      .documented("Output packets the board let go because its output queue was full."),
                  KESTRUM_FUNCTION(errorPacketsDropped)
                      .documented("Error packets the board let go because its error queue was full."),
                  KESTRUM_FUNCTION(shortOutputParts)
                      .documented("Trailing pieces of output packets too short for a word, dropped."),
                  KESTRUM_FUNCTION(getLinkStatistics)
                      .documented("What the board's link sent, lost and failed to write, as a LinkStatistics record."),
                  KESTRUM_FUNCTION(outputWordsDropped)
                      .documented("The output words that the dropped output packets carried."),
                  KESTRUM_FUNCTION(errorEventsDropped)
                      .documented("The error events that the dropped error packets carried."));
