#pragma once
// What a corvex2 board offers its chip model: the 22 operations both boards implement,
// in their slot order, and the chip words written on behalf of a row of the model.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "corvex2/Corvex2Enums.hpp"
#include "device/DeviceAPI.hpp"
#include "kestrum/meta/RowName.hpp"

namespace corvex2 {

class Corvex2Model;

inline constexpr std::uint32_t SadcChannels = 64;

class Corvex2Interface : public device::DeviceAPI {
public:
    ~Corvex2Interface() override = default;

    std::string getDeviceTypeName() const override = 0;
    virtual std::uint32_t getNumberOfChips() const = 0;
    virtual bool configureOpalKelly(std::string bitFile) = 0;
    virtual bool resetFpga() = 0;
    virtual Corvex2Model& getModel() = 0;
    virtual void setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name,
                                            std::uint16_t value) = 0;
    virtual void inputInterfaceWriteRaw(std::uint32_t chip, std::vector<std::uint64_t> words) = 0;
    virtual void inputInterfaceWriteEvents(std::uint32_t chip, std::vector<std::uint32_t> events) = 0;
    virtual void enableOutput(BusId bus, bool on) = 0;
    virtual bool getOutputEnableStatus(BusId bus) const = 0;
    virtual std::vector<std::uint32_t> outputRead() = 0;
    virtual bool sendReset(ResetType type, std::uint8_t chips) = 0;
    virtual double setSadcSamplePeriod_ms(double period) = 0;
    virtual double getSadcSamplePeriod_ms() const = 0;
    virtual std::array<std::uint32_t, SadcChannels> getSadcValues(std::uint32_t chip) const = 0;
    virtual std::uint32_t getSadcValue(std::uint32_t chip, std::uint32_t channel) const = 0;
    virtual std::array<std::uint32_t, NeuronsPerCore> getFiringRates(std::uint32_t chip, std::uint32_t core) const = 0;
    virtual std::uint32_t getFiringRate(std::uint32_t chip, std::uint32_t core, std::uint32_t neuron) const = 0;
    virtual std::vector<std::uint64_t> getErrorEvents() = 0;
    virtual void clearErrorQueue() = 0;

    // After the 22: inputInterfaceWriteRaw for a caller that writes on behalf of its own
    // row (the model's setConfig), which a failure names. A board whose writes report no
    // failure needs nothing more.
    virtual void writeChipWords(std::uint32_t chip, const std::vector<std::uint64_t>& words, kestrum::RowName row)
    {
        static_cast<void>(row);
        inputInterfaceWriteRaw(chip, words);
    }
};

} // namespace corvex2
