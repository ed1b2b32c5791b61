#include "caer/CaerDevices.hpp"

#include <stdexcept>
#include <string>

namespace libcaer::devices {

namespace {

std::unique_ptr<caer::CameraHandle> openCamera(std::uint16_t deviceID, std::uint16_t deviceType,
                                               std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
                                               const std::string& serialNumberRestrict)
{
    std::unique_ptr<caer::CameraHandle> handle;
    if (const auto backend = caer::cameraBackend()) {
        handle = backend->open(deviceType, deviceID, busNumberRestrict, devAddressRestrict, serialNumberRestrict);
    }
    if (!handle) {
        throw std::runtime_error("Failed to open USB device with ID " + std::to_string(deviceID) + ", type " +
                                 std::to_string(deviceType) + ", bus number " + std::to_string(busNumberRestrict) +
                                 ", device address " + std::to_string(devAddressRestrict) + ", serial number '" +
                                 serialNumberRestrict + "'.");
    }
    return handle;
}

std::string parameterText(std::int8_t modAddr, std::uint8_t paramAddr)
{
    return "module " + std::to_string(modAddr) + ", parameter " + std::to_string(paramAddr);
}

} // namespace

device::device(std::unique_ptr<caer::CameraHandle> handle) : handle_(std::move(handle)) {}

device::~device() = default;

caer::CameraInfo device::handleInfo() const
{
    return handle_->info();
}

void device::sendDefaultConfig() const
{
    if (!handle_->sendDefaultConfig()) throw std::runtime_error("Failed to send default configuration.");
}

void device::configSet(std::int8_t modAddr, std::uint8_t paramAddr, std::uint32_t param) const
{
    if (!handle_->configSet(modAddr, paramAddr, param))
        throw std::runtime_error("Failed to set configuration parameter (" + parameterText(modAddr, paramAddr) +
                                 ", value " + std::to_string(param) + ").");
}

std::uint32_t device::configGet(std::int8_t modAddr, std::uint8_t paramAddr) const
{
    std::uint32_t value = 0;
    if (!handle_->configGet(modAddr, paramAddr, value))
        throw std::runtime_error("Failed to get configuration parameter (" + parameterText(modAddr, paramAddr) + ").");
    return value;
}

void device::dataStart(void (*)(void*), void (*)(void*), void*, void (*dataShutdownNotify)(void*),
                       void* dataShutdownUserPtr) const
{
    if (!handle_->dataStart(dataShutdownNotify, dataShutdownUserPtr))
        throw std::runtime_error("Failed to start data acquisition.");
}

void device::dataStop() const
{
    if (!handle_->dataStop()) throw std::runtime_error("Failed to stop data acquisition.");
}

std::unique_ptr<events::EventPacketContainer> device::dataGet() const
{
    return handle_->dataGet();
}

usb::usb(std::uint16_t deviceID, std::uint16_t deviceType, std::uint8_t busNumberRestrict,
         std::uint8_t devAddressRestrict, const std::string& serialNumberRestrict)
    : device(openCamera(deviceID, deviceType, busNumberRestrict, devAddressRestrict, serialNumberRestrict))
{
}

davis::davis(std::uint16_t deviceID, std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
             const std::string& serialNumberRestrict)
    : usb(deviceID, CAER_DEVICE_DAVIS, busNumberRestrict, devAddressRestrict, serialNumberRestrict)
{
}

dvXplorer::dvXplorer(std::uint16_t deviceID, std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
                     const std::string& serialNumberRestrict)
    : usb(deviceID, CAER_DEVICE_DVXPLORER, busNumberRestrict, devAddressRestrict, serialNumberRestrict)
{
}

} // namespace libcaer::devices
