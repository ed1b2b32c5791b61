#pragma once
// The camera library's device classes: a camera opened by id and by bus, address and
// serial number restrictions, its information record, default configuration,
// configuration parameters, and data acquisition with a shutdown callback. Every
// failing step throws std::runtime_error naming the step.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "caer/CaerEvents.hpp"
#include "caer/CameraBackend.hpp"

// Device types.
inline constexpr std::uint16_t CAER_DEVICE_CORVEX = 3;
inline constexpr std::uint16_t CAER_DEVICE_DAVIS = 4;
inline constexpr std::uint16_t CAER_DEVICE_DVXPLORER = 8;

// The host-side data exchange options (module -2); with "blocking" set a get waits for data.
inline constexpr std::int8_t CAER_HOST_CONFIG_DATAEXCHANGE = -2;
inline constexpr std::uint8_t CAER_HOST_CONFIG_DATAEXCHANGE_BLOCKING = 1;

// The DAVIS cameras' bias configuration module.
inline constexpr std::int8_t DAVIS_CONFIG_BIAS = 5;

using caer_davis_info = caer::CameraInfo;
using caer_dvx_info = caer::CameraInfo;
using caer_corvex_info = caer::CameraInfo;

// One result of the library's discovery: the device type and what the device tells.
struct caer_device_discovery_result {
    std::uint16_t deviceType = 0;
    bool deviceErrorOpen = false;
    bool deviceErrorVersion = false;
    caer::CameraInfo deviceInfo;
};

namespace libcaer::devices {

class device {
public:
    device(const device&) = delete;
    device& operator=(const device&) = delete;
    // Closes the camera (stopping a running acquisition).
    virtual ~device();

    void sendDefaultConfig() const;
    void configSet(std::int8_t modAddr, std::uint8_t paramAddr, std::uint32_t param) const;
    std::uint32_t configGet(std::int8_t modAddr, std::uint8_t paramAddr) const;
    // The notification callbacks may be null. The shutdown callback runs on the
    // library's own acquisition thread when the camera goes away while it acquires.
    void dataStart(void (*dataNotifyIncrease)(void*), void (*dataNotifyDecrease)(void*), void* dataNotifyUserPtr,
                   void (*dataShutdownNotify)(void*), void* dataShutdownUserPtr) const;
    void dataStop() const;
    // The next container, or null when none is ready.
    std::unique_ptr<events::EventPacketContainer> dataGet() const;

protected:
    explicit device(std::unique_ptr<caer::CameraHandle> handle);
    caer::CameraInfo handleInfo() const;
    caer::CameraHandle& handle() const { return *handle_; }
    // Stops the acquisition and closes the device while the object is whole: a class
    // whose data callback reaches into it calls this first in its destructor.
    void close() noexcept;

private:
    std::unique_ptr<caer::CameraHandle> handle_;
};

class usb : public device {
protected:
    usb(std::uint16_t deviceID, std::uint16_t deviceType, std::uint8_t busNumberRestrict,
        std::uint8_t devAddressRestrict, const std::string& serialNumberRestrict);
};

class davis : public usb {
public:
    davis(std::uint16_t deviceID, std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
          const std::string& serialNumberRestrict);
    caer_davis_info infoGet() const { return handleInfo(); }
};

class dvXplorer : public usb {
public:
    dvXplorer(std::uint16_t deviceID, std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
              const std::string& serialNumberRestrict);
    caer_dvx_info infoGet() const { return handleInfo(); }
};

// A corvex board: four chips configured through words, an FPGA spike generator and a
// Poisson generator. The word layouts are in caer/CaerCorvex.hpp.
class corvex : public usb {
public:
    corvex(std::uint16_t deviceID);
    corvex(std::uint16_t deviceID, std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
           const std::string& serialNumberRestrict);

    // Words for the chip selected last, in one transfer.
    void sendDataToUSB(const std::uint32_t* words, std::size_t count) const;
    // One CAM entry, one SRAM entry (each a word as caerCorvexGenerate*Bits builds it).
    void writeCam(std::uint16_t inputNeuronAddress, std::uint16_t neuronAddress, std::uint8_t camId,
                  std::uint8_t synapseType) const;
    void writeSramN(std::uint16_t neuronAddress, std::uint8_t sramId, std::uint8_t virtualCoreId, bool sx,
                    std::uint8_t dx, bool sy, std::uint8_t dy, std::uint8_t destinationCore) const;
    void writeSramWords(const std::uint16_t* words, std::uint32_t baseAddress, std::size_t count) const;
    void writePoissonSpikeRate(std::uint16_t neuronAddress, float rateHz) const;

private:
    caer::CorvexHandle& corvexHandle() const;
};

namespace discover {
// Every device the library reaches whose type is deviceType (-1: all), in bus order.
std::vector<caer_device_discovery_result> device(std::int16_t deviceType);
} // namespace discover

} // namespace libcaer::devices
