/*
 * Connects the camera library's back-end interface to the emulated bus. Every query walks the
 * bus's devices afresh and picks, by a dynamic cast, those that also implement LibraryDevice, so
 * devices of other kinds are skipped and no list is kept here. Opening is delegated to the device
 * itself, which may decline with null. The installer must run before the library's calls can reach
 * this back end.
 */
#include <mutex>
#include <string>

#include "emulation/EmulatedBus.hpp"
#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/LibraryDevice.hpp"

namespace emulation {

namespace {

class EmulatedLibraryBackend final : public caer::CameraBackend {
public:
    std::unique_ptr<caer::CameraHandle> open(std::uint16_t deviceType, std::uint16_t deviceId,
                                             std::uint8_t busNumberRestrict, std::uint8_t devAddressRestrict,
                                             const std::string& serialNumberRestrict) override
    {
        for (const auto& device : EmulatedBus::instance().devices()) {
            auto* library = dynamic_cast<LibraryDevice*>(device.get());
            if (library == nullptr || library->libraryDeviceType() != deviceType) continue;
            // As the library restricts: by the low 8 bits of the place, 0 for any.
            if (busNumberRestrict != 0 && busNumberRestrict != (device->busNumber() & 0xFF)) continue;
            // The host passes eight bits, so a device at address 0x105 is matched by 0x05; one
            // whose low byte is 0 cannot be singled out.
            if (devAddressRestrict != 0 && devAddressRestrict != (device->deviceAddress() & 0xFF)) continue;
            if (!serialNumberRestrict.empty() && serialNumberRestrict != device->serialNumber()) continue;
            // Null does not end the search: a later device that passes the same restrictions may
            // still open.
            if (auto handle = library->openLibraryHandle(device, deviceId)) return handle;
        }
        return nullptr;
    }

    bool reaches(std::uint16_t busNumber, std::uint16_t deviceAddress) override
    {
        // Compares the full 16-bit place, unlike open, and the first device found there settles
        // the answer.
        for (const auto& device : EmulatedBus::instance().devices()) {
            if (device->busNumber() == busNumber && device->deviceAddress() == deviceAddress)
                return dynamic_cast<LibraryDevice*>(device.get()) != nullptr;
        }
        return false;
    }

    std::vector<caer::DiscoveredDevice> discover() override
    {
        std::vector<caer::DiscoveredDevice> found;
        for (const auto& device : EmulatedBus::instance().devices()) {
            if (const auto* library = dynamic_cast<const LibraryDevice*>(device.get()))
                found.push_back({library->libraryDeviceType(), library->discoveryInfo()});
        }
        return found;
    }
};

} // namespace

void installEmulatedCameraBackend()
{
    static std::once_flag installed;
    std::call_once(installed, [] { caer::setCameraBackend(std::make_shared<EmulatedLibraryBackend>()); });
}

} // namespace emulation
