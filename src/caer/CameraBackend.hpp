#pragma once
// What stands behind the camera library's device classes in this build: the back end
// that finds and opens cameras (and the corvex boards, which speak the same library). A build without one opens no camera and lists none.
// The emulated cameras of an emulation build are such a back end; nothing above the
// device classes knows which one serves them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "caer/CaerEvents.hpp"

namespace caer {

// What a camera tells about itself once open.
struct CameraInfo {
    std::int16_t deviceID = 0;
    std::string deviceSerialNumber;
    std::uint8_t deviceUSBBusNumber = 0;
    std::uint8_t deviceUSBDeviceAddress = 0;
    std::string deviceString;
    std::int16_t firmwareVersion = 0;
    std::int16_t logicVersion = 0;
    bool deviceIsMaster = false;
    std::int16_t dvsSizeX = 0;
    std::int16_t dvsSizeY = 0;
};

using ShutdownNotify = void (*)(void*);
using DataNotify = void (*)(void*);

// One opened camera. Failures answer false (the device classes turn them into
// exceptions naming the step); dataGet throws std::runtime_error when it fails.
// Closed when destroyed: a running acquisition is stopped first.
class CameraHandle {
public:
    virtual ~CameraHandle() = default;

    virtual CameraInfo info() const = 0;
    virtual bool sendDefaultConfig() = 0;
    virtual bool configSet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t value) = 0;
    virtual bool configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value) = 0;
    // Starts the acquisition thread of the back end. Each time a container becomes ready
    // that thread calls notify(notifyArgument), when given (cameras give none). When the
    // camera goes away while it runs, that thread calls shutdown(argument) once and ends.
    virtual bool dataStart(DataNotify notify, void* notifyArgument, ShutdownNotify shutdown, void* argument) = 0;
    // Stops the acquisition and discards what it had not handed over. Never called
    // from the shutdown callback.
    virtual bool dataStop() = 0;
    // The next container, or null when none is ready (with the blocking option set,
    // after a short wait).
    virtual std::unique_ptr<libcaer::events::EventPacketContainer> dataGet() = 0;
    // Stops the acquisition (its thread is joined) and gives the device up; later calls
    // fail. Called again by the destructor, where it does nothing more.
    virtual void close() = 0;
};

// The corvex board's own calls (caer/CaerCorvex.hpp has their words). Failures answer false.
class CorvexHandle : public CameraHandle {
public:
    // Configuration words for the selected chip, in one transfer.
    virtual bool sendWords(const std::uint32_t* words, std::size_t count) = 0;
    // 16-bit words into the FPGA's SRAM from the base address on.
    virtual bool writeFpgaSramWords(const std::uint16_t* words, std::uint32_t baseAddress, std::size_t count) = 0;
    virtual bool writePoissonRate(std::uint16_t neuronAddress, float rateHz) = 0;
};

// One device the library's discovery found.
struct DiscoveredDevice {
    std::uint16_t deviceType = 0;
    CameraInfo info;
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    // The first camera of that device type matching the restrictions (0 or an empty
    // serial number: any), if it can be opened now; null otherwise.
    virtual std::unique_ptr<CameraHandle> open(std::uint16_t deviceType, std::uint16_t deviceId,
                                               std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
                                               const std::string& serialNumberRestrict) = 0;
    // Whether the USB device at that place is a camera this back end can open.
    virtual bool reaches(std::uint16_t busNumber, std::uint16_t deviceAddress) = 0;
    // Every device it can reach, of every type, in bus order.
    virtual std::vector<DiscoveredDevice> discover() { return {}; }
};

// Puts a back end in place (null: none). The process has at most one.
void setCameraBackend(std::shared_ptr<CameraBackend> backend);
std::shared_ptr<CameraBackend> cameraBackend();

// False in a build without a camera back end, whatever is on USB.
bool cameraBackendReaches(std::uint16_t busNumber, std::uint16_t deviceAddress);

} // namespace caer
