#pragma once
// The corvex1 board on the camera library: its device class opens the board, and
// every operation of the board interface becomes library calls.
#include <cstdint>
#include <string>

#include "caer/CaerDevices.hpp"
#include "corvex1/Corvex1Interface.hpp"

namespace corvex1 {

class Corvex1Wrapper : public libcaer::devices::corvex, public Corvex1Interface {
public:
    // The first free board, under that library id.
    explicit Corvex1Wrapper(std::uint16_t deviceId);
    // The first free board at that bus and address with that serial number (0 and an
    // empty text restrict nothing).
    Corvex1Wrapper(std::uint16_t deviceId, std::uint8_t busNumber, std::uint8_t deviceAddress,
                   const std::string& serialNumber);
    // Closes the board first, while a data callback still running may call into it.
    ~Corvex1Wrapper() override;

    DeviceType getDeviceType() const override { return DeviceType::Corvex; }
    void dataStart(DataNotify dataNotifyIncrease, DataNotify dataNotifyDecrease, void* dataNotifyUserPtr,
                   DataNotify dataShutdownNotify, void* dataShutdownUserPtr) const override;
    std::unique_ptr<libcaer::events::EventPacketContainer> dataGet() const override;
    void sendDefaultConfig() const override;
    void updateParameter(std::uint8_t chipId, std::uint8_t biasAddress, std::uint8_t fineValue,
                         std::uint8_t coarseValue, bool nType) override;
    void writePoissonSpikeRate(std::uint16_t neuronAddress, float rateHz) const override;
    void setConfigChipId(std::uint8_t chipId) override;
    void writeDestinationN(std::uint16_t neuronAddress, std::uint8_t sramId, std::uint8_t virtualCoreId, bool sx,
                           std::uint8_t dx, bool sy, std::uint8_t dy, std::uint8_t destinationCore) const override;
    void writeSynapse(std::uint16_t inputNeuronAddress, std::uint16_t neuronAddress, std::uint8_t camId,
                      std::uint8_t synapseType) const override;
    void configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value) override;
    void writeDestinationWords(const std::uint16_t* words, std::uint32_t baseAddress,
                               std::size_t count) const override;
    void clearSynapse(std::uint8_t chipId) const override;
    void clearDestination(std::uint8_t chipId) const override;
    void applyDiffStateByConfig(const Corvex1Configuration& stored, const Corvex1Configuration& next) const override;
    void applyDiffStateByChip(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                              std::uint8_t chipId) const override;
    void applyDiffStateByCore(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                              std::uint8_t chipId, std::uint8_t coreId) const override;
    void monitorNeuron(std::uint8_t chipId, std::uint8_t neuronId) const override;
    void resetTimestamp() const override;
    void resetTau1(std::uint8_t chipId, std::uint8_t value) const override;
    void resetTau2(std::uint8_t chipId, std::uint8_t value) const override;
    void setTau2(std::uint8_t chipId, std::uint16_t value) const override;

    // The words of one chip in one send, after its selection; nothing for none.
    void sendChipWords(std::uint8_t chipId, const std::vector<std::uint32_t>& words) const;

private:
    void select(std::uint8_t chipId) const;
    void set(std::int8_t module, std::uint8_t parameter, std::uint32_t value) const;
};

} // namespace corvex1
