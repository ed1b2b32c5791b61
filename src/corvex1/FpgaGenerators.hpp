#pragma once
// The corvex1 board's two FPGA stimulus generators as the host holds them: the spike
// generator (module 16), which plays a preloaded list of stimulus words, and the
// Poisson generator (module 18), 1024 virtual neurons firing at their own rates. Each
// keeps what it last wrote; nothing is read back from the board, and a member changes
// only once the board write it stands for returned.
#include <cstdint>
#include <vector>

#include "corvex1/Corvex1Interface.hpp"
#include "corvex1/FpgaSpikeEvent.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex1 {

inline constexpr std::size_t PoissonNeurons = 1024;

class FpgaModuleInterface {
public:
    virtual ~FpgaModuleInterface() = default;
    virtual FpgaModuleType getModuleType() const = 0;
};

class FpgaSpikeGenInterface : public FpgaModuleInterface {
public:
    virtual void preloadStimulus(std::vector<FpgaSpikeEvent>& events) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual void setRepeatMode(bool repeat) = 0;
    virtual bool getRepeatMode() const = 0;
    virtual void setIsi(int isi) = 0;
    virtual int getIsi() const = 0;
    virtual void setIsiMultiplier(int multiplier) = 0;
    virtual int getIsiMultiplier() const = 0;
    virtual void setBaseAddr(int address) = 0;
    virtual int getBaseAddr() const = 0;
    virtual void setStimCount(int count) = 0;
    virtual int getStimCount() const = 0;
    virtual void setVariableIsiMode(bool variable) = 0;
};

// The 16-bit stimulus word: core mask in bits 0-3, the neuron's core in 4-5, its neuron
// in 6-13, the target chip in 14-15. std::invalid_argument for a field that does not fit.
std::uint16_t fpgaSpikeEventToBitwise(const FpgaSpikeEvent& event);

class Corvex1FpgaSpikeGen : public FpgaSpikeGenInterface {
public:
    // std::bad_cast unless device is a Corvex1Interface; std::invalid_argument unless it
    // is a corvex board. Writes nothing.
    explicit Corvex1FpgaSpikeGen(DeviceInterface& device);
    ~Corvex1FpgaSpikeGen() override;

    FpgaModuleType getModuleType() const override { return FpgaModuleType::SpikeGenerator; }
    // Refused (std::invalid_argument naming the event) before anything is written: an
    // empty list, and stimuli whose fields do not fit the stimulus word.
    void preloadStimulus(std::vector<FpgaSpikeEvent>& events) override;
    void start() override;
    void stop() override;
    bool isRunning() const override { return running; }
    void setRepeatMode(bool repeat) override;
    bool getRepeatMode() const override { return repeatMode; }
    // Negative values are refused (std::invalid_argument); nothing is written then.
    void setIsi(int isi) override;
    int getIsi() const override { return isi; }
    void setIsiMultiplier(int multiplier) override;
    int getIsiMultiplier() const override { return isiMultiplier; }
    void setBaseAddr(int address) override;
    int getBaseAddr() const override { return baseAddr; }
    void setStimCount(int count) override;
    int getStimCount() const override { return stimCount; }
    void setVariableIsiMode(bool variable) override;

private:
    bool running = false;
    bool repeatMode = false;
    bool variableIsiMode = false;
    int isi = 0;
    int isiMultiplier = 0;
    int baseAddr = 0;
    int stimCount = 0;
    Corvex1Interface& device;
};

class PoissonGenInterface : public FpgaModuleInterface {
public:
    virtual void writePoissonRateHz(std::uint64_t neuronId, double rateHz) = 0;
    virtual void writePoissonRatesHz(std::vector<double>& rates) = 0;
    virtual double getPoissonRateHz(std::uint64_t neuronId) const = 0;
    virtual const std::vector<double>& getPoissonRatesHz() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual void setChipId(std::uint8_t chipId) = 0;
};

class Corvex1PoissonGen : public PoissonGenInterface {
public:
    explicit Corvex1PoissonGen(DeviceInterface& device);
    ~Corvex1PoissonGen() override;

    FpgaModuleType getModuleType() const override { return FpgaModuleType::PoissonGenerator; }
    // Rates below 0 or not finite are refused (std::invalid_argument) before anything is
    // written; the table holds a rate once its write returned.
    void writePoissonRateHz(std::uint64_t neuronId, double rateHz) override;
    void writePoissonRatesHz(std::vector<double>& rates) override;
    double getPoissonRateHz(std::uint64_t neuronId) const override;
    // The table as last written. A remote set replaces it (replacePoissonRatesHz)
    // without writing the board.
    const std::vector<double>& getPoissonRatesHz() const override { return rates; }
    void start() override;
    void stop() override;
    bool isRunning() const override { return running; }
    void setChipId(std::uint8_t chipId) override;

    // The whole table at once, exactly 1024 rates, none written to the board.
    void replacePoissonRatesHz(std::vector<double> newRates);

private:
    Corvex1Interface& device;
    std::vector<double> rates;
    bool running = false;
    std::uint8_t chipId = 0;
};

} // namespace corvex1

KESTRUM_METHODS(corvex1::Corvex1FpgaSpikeGen, "corvex1::Corvex1FpgaSpikeGen", (),
                KESTRUM_WAITING_FUNCTION(preloadStimulus, "events")
                    .documented("Loads these FpgaSpikeEvent stimuli into the spike generator; ValueError for an "
                                "empty list or a field that does not fit."),
                KESTRUM_WAITING_FUNCTION(start)
                    .documented("Starts the generator."),
                KESTRUM_WAITING_FUNCTION(stop)
                    .documented("Stops the generator."),
                KESTRUM_FUNCTION(isRunning), KESTRUM_WAITING_FUNCTION(setRepeatMode, "repeat"),
                KESTRUM_FUNCTION(getRepeatMode), KESTRUM_WAITING_FUNCTION(setIsi, "isi"), KESTRUM_FUNCTION(getIsi),
                KESTRUM_WAITING_FUNCTION(setIsiMultiplier, "multiplier"), KESTRUM_FUNCTION(getIsiMultiplier),
                KESTRUM_WAITING_FUNCTION(setBaseAddr, "address"), KESTRUM_FUNCTION(getBaseAddr),
                KESTRUM_WAITING_FUNCTION(setStimCount, "count"), KESTRUM_FUNCTION(getStimCount),
                KESTRUM_WAITING_FUNCTION(setVariableIsiMode, "variable"), KESTRUM_FUNCTION(getModuleType));

KESTRUM_METHODS(corvex1::Corvex1PoissonGen, "corvex1::Corvex1PoissonGen", (), KESTRUM_FUNCTION(getModuleType),
                KESTRUM_WAITING_FUNCTION(writePoissonRateHz, "neuron_id", "rate_hz"),
                KESTRUM_WAITING_FUNCTION(writePoissonRatesHz, "rates_hz"),
                KESTRUM_FUNCTION(getPoissonRateHz, "neuron_id"),
                KESTRUM_ACCESSOR_WITH_REPLACE(getPoissonRatesHz, replacePoissonRatesHz)
                    .documented("The Poisson generator's rate of each neuron, in Hz (a table set whole)."),
                KESTRUM_WAITING_FUNCTION(start)
                    .documented("Starts the generator."),
                KESTRUM_WAITING_FUNCTION(stop)
                    .documented("Stops the generator."),
                KESTRUM_FUNCTION(isRunning), KESTRUM_WAITING_FUNCTION(setChipId, "chip_id"));
