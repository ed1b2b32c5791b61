#pragma once
// The single-chip corvex2 development board: an Opal Kelly FPGA module whose corvex2
// logic (module 1) takes the chip's device words and event words and reports output
// words, SADC samples and error events; module 2 is the calibration DAC. The link stays
// down until configureOpalKelly succeeds.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "corvex2/Corvex2Board.hpp"

namespace corvex2 {

// The board as a kit: an Opal Kelly module (vendor 0x151F) that its USB ids alone tell
// apart, opened by its place through the device server's own row.
inline constexpr boards::common::KitProfile CORVEX2_DEV_BOARD_KIT{"CORVEX2 DevBoard", 0x151F, 0x012B, std::nullopt, 0};
inline const std::string CORVEX2_DEVBOARD_DEVICE_TYPE_NAME = CORVEX2_DEV_BOARD_KIT.name;

class Corvex2DevBoard : public Corvex2Board {
public:
    explicit Corvex2DevBoard(const device::DeviceInfo& info, Corvex2QueueBounds bounds = {});
    ~Corvex2DevBoard() override;

    std::uint32_t getNumberOfChips() const override { return 1; }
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

    void otherInterfaceWriteEvents(BusId bus, std::vector<std::uint32_t> events);
    void calibrationDacWrite(std::uint16_t code);
    void receiveRawEvents(tolvane::PacketBufferPtr packet) override;

private:
    void enableMaskSent(std::uint16_t mask) override;

    std::uint64_t outputEnable = 0;
    RateArray<SadcChannels> sadcValues;
};

} // namespace corvex2

// Served from a device server's store; the model is reached through getModel. The event
// writes only queue their packets: served at once, they take none of the threads that the
// server keeps for calls that wait.
KESTRUM_MEMBERS(corvex2::Corvex2DevBoard, "corvex2::Corvex2DevBoard", (), ());
KESTRUM_FUNCTIONS(corvex2::Corvex2DevBoard, KESTRUM_FUNCTION(getDeviceTypeName), KESTRUM_FUNCTION(getNumberOfChips),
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
                  KESTRUM_FUNCTION(otherInterfaceWriteEvents, "bus", "events"),
                  KESTRUM_WAITING_FUNCTION(calibrationDacWrite, "code"),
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
