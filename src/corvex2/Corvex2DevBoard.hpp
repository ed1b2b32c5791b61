#pragma once
// The single-chip corvex2 development board: an Opal Kelly FPGA module whose corvex2
// logic (module 1) takes the chip's device words and event words and reports output
// words, SADC samples and error events; module 2 is the calibration DAC. The link stays
// down until configureOpalKelly succeeds.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boards/common/KitProfile.hpp"
#include "boards/common/OkBoard.hpp"
#include "corvex2/Corvex2BoardCommon.hpp"
#include "corvex2/Corvex2Interface.hpp"
#include "corvex2/Corvex2Model.hpp"
#include "device/DeviceInfo.hpp"

namespace corvex2 {

// The board as a kit: an Opal Kelly module (vendor 0x151F) that its USB ids alone tell
// apart, opened by its place through the device server's own row.
inline constexpr boards::common::KitProfile CORVEX2_DEV_BOARD_KIT{"CORVEX2 DevBoard", 0x151F, 0x012B, std::nullopt, 0};
inline const std::string CORVEX2_DEVBOARD_DEVICE_TYPE_NAME = CORVEX2_DEV_BOARD_KIT.name;

class Corvex2DevBoard : public Corvex2Interface, public boards::common::OkBoard {
public:
    explicit Corvex2DevBoard(const device::DeviceInfo& info, Corvex2QueueBounds bounds = {});
    ~Corvex2DevBoard() override;

    std::string getDeviceTypeName() const override { return CORVEX2_DEVBOARD_DEVICE_TYPE_NAME; }
    std::uint32_t getNumberOfChips() const override { return 1; }
    bool configureOpalKelly(std::string bitFile) override;
    bool resetFpga() override;
    Corvex2Model& getModel() override;
    void setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name,
                                    std::uint16_t value) override;
    void inputInterfaceWriteRaw(std::uint32_t chip, std::vector<std::uint64_t> words) override;
    void inputInterfaceWriteEvents(std::uint32_t chip, std::vector<std::uint32_t> events) override;
    void enableOutput(BusId bus, bool on) override;
    bool getOutputEnableStatus(BusId bus) const override;
    std::vector<std::uint32_t> outputRead() override;
    bool sendReset(ResetType type, std::uint8_t chips) override;
    double setSadcSamplePeriod_ms(double period) override;
    double getSadcSamplePeriod_ms() const override;
    std::array<std::uint32_t, SadcChannels> getSadcValues(std::uint32_t chip) const override;
    std::uint32_t getSadcValue(std::uint32_t chip, std::uint32_t channel) const override;
    std::array<std::uint32_t, NeuronsPerCore> getFiringRates(std::uint32_t chip, std::uint32_t core) const override;
    std::uint32_t getFiringRate(std::uint32_t chip, std::uint32_t core, std::uint32_t neuron) const override;
    std::vector<std::uint64_t> getErrorEvents() override;
    void clearErrorQueue() override;

    void otherInterfaceWriteEvents(BusId bus, std::vector<std::uint32_t> events);
    void calibrationDacWrite(std::uint16_t code);
    // Raw packets of module 1, on the link thread.
    void receiveRawEvents(tolvane::PacketBufferPtr packet);

    Corvex2ReceiveCounts receiveCounts() const;
    // What the board let go of its output, for a client: packets the full output and
    // error queues dropped, and trailing pieces of output packets short of a word.
    std::uint64_t outputPacketsDropped() const { return outputs.dropped(); }
    std::uint64_t errorPacketsDropped() const { return errorQueue.dropped(); }
    std::uint64_t shortOutputParts() const { return counters.shortOutputParts.load(); }
    // The output words and error events the dropped packets carried.
    std::uint64_t outputWordsDropped() const { return outputs.droppedWords(); }
    std::uint64_t errorEventsDropped() const { return errorQueue.droppedEvents(); }

private:
    std::uint64_t outputEnable = 0;
    double sadcSamplePeriod_ms = 1.0;
    RateArray<SadcChannels> sadcValues;
    Corvex2ErrorQueue errorQueue;
    Corvex2OutputQueue outputs;
    Corvex2Counters counters;
    std::mutex modelMutex;
    std::unique_ptr<Corvex2Model> model;
};

} // namespace corvex2

// Served from a device server's store; the model is reached through getModel.
KESTRUM_MEMBERS(corvex2::Corvex2DevBoard, "corvex2::Corvex2DevBoard", (), ());
KESTRUM_FUNCTIONS(corvex2::Corvex2DevBoard, KESTRUM_FUNCTION(getDeviceTypeName), KESTRUM_FUNCTION(getNumberOfChips),
                  KESTRUM_WAITING_FUNCTION(configureOpalKelly), KESTRUM_FUNCTION(resetFpga),
                  KESTRUM_FUNCTION(getModel), KESTRUM_FUNCTION(setFpgaCorvex2ModuleConfig),
                  KESTRUM_FUNCTION(inputInterfaceWriteRaw), KESTRUM_FUNCTION(inputInterfaceWriteEvents),
                  KESTRUM_FUNCTION(enableOutput), KESTRUM_FUNCTION(getOutputEnableStatus),
                  KESTRUM_FUNCTION(outputRead), KESTRUM_FUNCTION(otherInterfaceWriteEvents),
                  KESTRUM_FUNCTION(calibrationDacWrite),
                  KESTRUM_FUNCTION(outputPacketsDropped), KESTRUM_FUNCTION(errorPacketsDropped),
                  KESTRUM_FUNCTION(shortOutputParts), KESTRUM_FUNCTION(getLinkStatistics),
                  KESTRUM_FUNCTION(outputWordsDropped), KESTRUM_FUNCTION(errorEventsDropped));
