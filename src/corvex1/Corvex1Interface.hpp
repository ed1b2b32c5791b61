#pragma once
// The corvex1 board as the model and the FPGA generators drive it: configuration
// triples (module, parameter, value), bias words, the chips' CAM and SRAM entries as
// differences between two configurations, the FPGA's SRAM, Poisson rates and the data
// acquisition. Corvex1Wrapper implements it on the camera library.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "caer/CaerEvents.hpp"
#include "corvex1/Corvex1Configuration.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex1 {

enum class DeviceType : std::int32_t { Corvex = 0 };

class DeviceInterface {
public:
    virtual ~DeviceInterface() = default;
    virtual DeviceType getDeviceType() const = 0;
};

using DataNotify = void (*)(void*);

class Corvex1Interface : public DeviceInterface {
public:
    virtual void dataStart(DataNotify dataNotifyIncrease, DataNotify dataNotifyDecrease, void* dataNotifyUserPtr,
                           DataNotify dataShutdownNotify, void* dataShutdownUserPtr) const = 0;
    virtual std::unique_ptr<libcaer::events::EventPacketContainer> dataGet() const = 0;
    virtual void sendDefaultConfig() const = 0;
    virtual void updateParameter(std::uint8_t chipId, std::uint8_t biasAddress, std::uint8_t fineValue,
                                 std::uint8_t coarseValue, bool nType) = 0;
    virtual void writePoissonSpikeRate(std::uint16_t neuronAddress, float rateHz) const = 0;
    virtual void setConfigChipId(std::uint8_t chipId) = 0;
    virtual void writeDestinationN(std::uint16_t neuronAddress, std::uint8_t sramId, std::uint8_t virtualCoreId,
                                   bool sx, std::uint8_t dx, bool sy, std::uint8_t dy,
                                   std::uint8_t destinationCore) const = 0;
    virtual void writeSynapse(std::uint16_t inputNeuronAddress, std::uint16_t neuronAddress, std::uint8_t camId,
                              std::uint8_t synapseType) const = 0;
    virtual void configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value) = 0;
    virtual void writeDestinationWords(const std::uint16_t* words, std::uint32_t baseAddress,
                                       std::size_t count) const = 0;
    virtual void clearSynapse(std::uint8_t chipId) const = 0;
    virtual void clearDestination(std::uint8_t chipId) const = 0;
    virtual void applyDiffStateByConfig(const Corvex1Configuration& stored, const Corvex1Configuration& next) const = 0;
    virtual void applyDiffStateByChip(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                      std::uint8_t chipId) const = 0;
    virtual void applyDiffStateByCore(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                      std::uint8_t chipId, std::uint8_t coreId) const = 0;
    virtual void monitorNeuron(std::uint8_t chipId, std::uint8_t neuronId) const = 0;
    virtual void resetTimestamp() const = 0;
    virtual void resetTau1(std::uint8_t chipId, std::uint8_t value) const = 0;
    virtual void resetTau2(std::uint8_t chipId, std::uint8_t value) const = 0;
    virtual void setTau2(std::uint8_t chipId, std::uint16_t value) const = 0;
};

// The chip id of a chip-bound command: std::invalid_argument above 3.
std::uint8_t getCmdChipId(std::uint8_t chipId);

// std::invalid_argument for a core id above 3.
std::uint8_t checkedCoreId(std::uint8_t coreId);

// std::invalid_argument unless the configuration holds exactly the board's 4 chips.
void checkChipCount(const Corvex1Configuration& configuration);

// The CAM and SRAM words that turn stored into next, appended to words: per neuron the
// changed CAM entries, then the changed SRAM entries, each in index order. address is
// the neuron's place on its chip (core x 256 + neuron), taken from its position. An
// entry whose fields do not fit its word is refused with std::invalid_argument naming
// chip, core, neuron and field.
void appendDiffConfigToVec(const Corvex1Neuron& stored, const Corvex1Neuron& next, std::uint16_t address,
                           std::uint8_t chipId, std::vector<std::uint32_t>& words);

// The words of chip c (all 4 cores), or of core k of chip c, in neuron order.
std::vector<std::uint32_t> chipDiffWords(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                         std::uint8_t chipId);
std::vector<std::uint32_t> coreDiffWords(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                         std::uint8_t chipId, std::uint8_t coreId);

// The module and parameter numbers of the board's configuration triples.
namespace config {
inline constexpr std::int8_t System = 0;
inline constexpr std::uint8_t SystemTimestampReset = 2;
inline constexpr std::int8_t Chip = 5;
inline constexpr std::uint8_t ChipSelect = 1;
inline constexpr std::uint8_t ChipBias = 2;
inline constexpr std::int8_t ClearCam = 10;
inline constexpr std::int8_t ClearSram = 11;
inline constexpr std::int8_t Monitor = 12;
inline constexpr std::int8_t Tau2 = 17;
inline constexpr std::int8_t ResetTau1 = 19;
inline constexpr std::int8_t ResetTau2 = 20;
inline constexpr std::int8_t SpikeGenerator = 16;
inline constexpr std::int8_t PoissonGenerator = 18;
} // namespace config

} // namespace corvex1

KESTRUM_ENUM_VALUES(corvex1::DeviceType, "corvex1::DeviceType", Corvex);

KESTRUM_METHODS(corvex1::Corvex1Interface, "corvex1::Corvex1Interface", (),
                KESTRUM_WAITING_FUNCTION(monitorNeuron, "chip_id", "neuron_id"),
                KESTRUM_WAITING_FUNCTION(resetTimestamp),
                KESTRUM_NAMED_WAITING_FUNCTION("reset_tau_1", resetTau1, "chip_id", "neuron_id"),
                KESTRUM_NAMED_WAITING_FUNCTION("reset_tau_2", resetTau2, "chip_id", "neuron_id"),
                KESTRUM_NAMED_WAITING_FUNCTION("set_tau_2", setTau2, "chip_id", "neuron_id"));
