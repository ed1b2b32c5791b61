/*
 * Opens a camera through the installed back end and turns the handle's failure results into
 * exceptions. A concrete class passes its device type up to usb, which calls openCamera and gives
 * the resulting handle to device, its sole owner. Because openCamera throws instead of returning
 * null, the other methods use the handle without a null check. The corvex methods also need the
 * handle's board-specific interface, which corvexHandle looks up on each call.
 */
#include "caer/CaerDevices.hpp"

#include "caer/CaerCorvex.hpp"
#include "kestrum/base/PeerText.hpp"

#include <stdexcept>
#include <string>

namespace libcaer::devices {

namespace {

std::unique_ptr<caer::CameraHandle> openCamera(std::uint16_t deviceID, std::uint16_t deviceType,
                                               std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
                                               const std::string& serialNumberRestrict)
{
    // Stays null both when no back end is installed and when the back end opens nothing, so the
    // two cases end in the same error.
    std::unique_ptr<caer::CameraHandle> handle;
    if (const auto backend = caer::cameraBackend()) {
        handle = backend->open(deviceType, deviceID, busNumberRestrict, devAddressRestrict, serialNumberRestrict);
    }
    if (!handle) {
        throw std::runtime_error("Failed to open USB device with ID " + std::to_string(deviceID) + ", type " +
                                 std::to_string(deviceType) + ", bus number " + std::to_string(busNumberRestrict) +
                                 ", device address " + std::to_string(devAddressRestrict) + ", serial number '" +
                                 kestrum::bounded(serialNumberRestrict) + "'.");
    }
    return handle;
}

std::string parameterText(std::int8_t modAddr, std::uint8_t paramAddr)
{
    // std::to_string takes the 8-bit values as int, so module -2 reads as "-2" and not as a
    // character.
    return "module " + std::to_string(modAddr) + ", parameter " + std::to_string(paramAddr);
}

} // namespace

device::device(std::unique_ptr<caer::CameraHandle> handle) : handle_(std::move(handle)) {}

// A derived destructor may have called close() already, so the handle can be asked to close twice.
// By this point the derived parts of the object are gone, which is why a class whose callback uses
// them cannot leave the closing to this destructor.
device::~device()
{
    close();
}

// The handle object itself is kept until the device is destroyed. Since this is noexcept, an
// exception leaving the handle's close would end the program.
void device::close() noexcept
{
    handle_->close();
}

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
    // The handle fills this in; the starting 0 is not returned on failure, so a returned 0 is a
    // value the handle reported as read.
    std::uint32_t value = 0;
    if (!handle_->configGet(modAddr, paramAddr, value))
        throw std::runtime_error("Failed to get configuration parameter (" + parameterText(modAddr, paramAddr) + ").");
    return value;
}

void device::dataStart(void (*dataNotifyIncrease)(void*), void (*)(void*), void* dataNotifyUserPtr,
                       void (*dataShutdownNotify)(void*), void* dataShutdownUserPtr) const
{
    if (!handle_->dataStart(dataNotifyIncrease, dataNotifyUserPtr, dataShutdownNotify, dataShutdownUserPtr))
        throw std::runtime_error("Failed to start data acquisition.");
}

void device::dataStop() const
{
    if (!handle_->dataStop()) throw std::runtime_error("Failed to stop data acquisition.");
}

// A null result is passed on as it is and is no error, so callers test it before use.
std::unique_ptr<events::EventPacketContainer> device::dataGet() const
{
    return handle_->dataGet();
}

// The camera is opened while the base is being initialised. If that throws, no device object
// exists and no destructor runs on one.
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

// Delegates, so the check of the handle's kind in the other constructor covers this one too.
corvex::corvex(std::uint16_t deviceID) : corvex(deviceID, 0, 0, std::string()) {}

corvex::corvex(std::uint16_t deviceID, std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
               const std::string& serialNumberRestrict)
    : usb(deviceID, CAER_DEVICE_CORVEX, busNumberRestrict, devAddressRestrict, serialNumberRestrict)
{
    // The device base is complete here, so if this throws, its destructor still closes the camera.
    corvexHandle(); // a back end that opened something else for this type is refused here
}

caer::CorvexHandle& corvex::corvexHandle() const
{
    // The pointer form of dynamic_cast gives null on a mismatch, where the reference form would
    // throw std::bad_cast instead of the error below.
    auto* h = dynamic_cast<caer::CorvexHandle*>(&handle());
    if (h == nullptr) throw std::runtime_error("The device opened as a corvex board is none.");
    return *h;
}

// Words go out as given, without the field checks that writeCam and writeSramN get from the
// generators. A caller that builds words by hand has to keep the layout itself.
void corvex::sendDataToUSB(const std::uint32_t* words, std::size_t count) const
{
    if (!corvexHandle().sendWords(words, count))
        throw std::runtime_error("Failed to send " + std::to_string(count) + " configuration words.");
}

void corvex::writeCam(std::uint16_t inputNeuronAddress, std::uint16_t neuronAddress, std::uint8_t camId,
                      std::uint8_t synapseType) const
{
    // A field that is too wide throws std::invalid_argument here, before anything is sent; a
    // failed transfer throws std::runtime_error below.
    const std::uint32_t word = caerCorvexGenerateCamBits(inputNeuronAddress, neuronAddress, camId, synapseType);
    if (!corvexHandle().sendWords(&word, 1)) throw std::runtime_error("Failed to write a CAM entry.");
}

void corvex::writeSramN(std::uint16_t neuronAddress, std::uint8_t sramId, std::uint8_t virtualCoreId, bool sx,
                        std::uint8_t dx, bool sy, std::uint8_t dy, std::uint8_t destinationCore) const
{
    const std::uint32_t word =
        caerCorvexGenerateSramBits(neuronAddress, sramId, virtualCoreId, sx, dx, sy, dy, destinationCore);
    // The word is a local sent as an array of one, so its address is good only for the length of
    // this call.
    if (!corvexHandle().sendWords(&word, 1)) throw std::runtime_error("Failed to write an SRAM entry.");
}

// count is in 16-bit words, not bytes: 4 words take 8 bytes of the source array.
void corvex::writeSramWords(const std::uint16_t* words, std::uint32_t baseAddress, std::size_t count) const
{
    if (!corvexHandle().writeFpgaSramWords(words, baseAddress, count))
        throw std::runtime_error("Failed to write " + std::to_string(count) + " FPGA SRAM words at " +
                                 std::to_string(baseAddress) + ".");
}

void corvex::writePoissonSpikeRate(std::uint16_t neuronAddress, float rateHz) const
{
    if (!corvexHandle().writePoissonRate(neuronAddress, rateHz))
        throw std::runtime_error("Failed to write the Poisson rate of neuron " + std::to_string(neuronAddress) + ".");
}

// Without a back end this returns an empty list, whereas opening a camera then throws. Matches
// keep the order in which the back end lists them.
std::vector<caer_device_discovery_result> discover::device(std::int16_t deviceType)
{
    std::vector<caer_device_discovery_result> found;
    const auto backend = caer::cameraBackend();
    if (!backend) return found;
    for (auto& d : backend->discover()) {
        // -1 is tested before the cast, which would turn it into type 65535. With deviceType 8,
        // entries of type 3 or 4 are skipped.
        if (deviceType != -1 && d.deviceType != static_cast<std::uint16_t>(deviceType)) continue;
        caer_device_discovery_result result;
        result.deviceType = d.deviceType;
        result.deviceInfo = std::move(d.info);
        found.push_back(std::move(result));
    }
    return found;
}

} // namespace libcaer::devices
