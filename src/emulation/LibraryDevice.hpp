#pragma once
// An emulated device that the camera library's back end opens and discovers (the
// iniVation cameras, a family's board that speaks the library). The emulated back end
// serves every such device on the emulated bus.
#include <cstdint>
#include <memory>

#include "caer/CameraBackend.hpp"

namespace emulation {

class EmulatedUsbDevice;

class LibraryDevice {
public:
    virtual ~LibraryDevice() = default;
    // The library's device type.
    virtual std::uint16_t libraryDeviceType() const = 0;
    // A handle on the device with that library id, or null when it cannot be opened now.
    // self is the device as the bus holds it.
    virtual std::unique_ptr<caer::CameraHandle> openLibraryHandle(const std::shared_ptr<EmulatedUsbDevice>& self,
                                                                  std::uint16_t deviceId) = 0;
    // What the library's discovery reports of it.
    virtual caer::CameraInfo discoveryInfo() const = 0;
};

// Puts the emulated devices behind the camera library (once per process).
void installEmulatedCameraBackend();

} // namespace emulation
