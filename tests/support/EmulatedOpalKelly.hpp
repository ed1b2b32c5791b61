#pragma once
// An emulated Opal Kelly module (with its ADC model on module 1 and DAC model on
// module 3) plugged in for one test, and the host's road to it.
#include <memory>
#include <string>

#include "emulation/EmulatedBus.hpp"
#include "emulation/PluggedOpalKellyModule.hpp"
#include "opalkelly/OpalKellyDevice.hpp"
#include "usb/LibUSBDevice.hpp"

namespace testsupport {

struct PluggedOpalKelly {
    emulation::PluggedOpalKellyModule plugged;
    emulation::OpalKellyModule& module;

    explicit PluggedOpalKelly(std::string serial = "OK-1")
        : plugged(emulation::plugOpalKellyModule(emulation::OpalKellyVendorId, 0x0001, serial)),
          module(*plugged.module())
    {
    }
    ~PluggedOpalKelly() { plugged.unplug(); }
    PluggedOpalKelly(const PluggedOpalKelly&) = delete;
    PluggedOpalKelly& operator=(const PluggedOpalKelly&) = delete;

    // Opened the way boards open it: by place, through the process-wide back end.
    std::unique_ptr<opalkelly::OpalKellyDevice> open() const
    {
        auto device = std::make_unique<opalkelly::OpalKellyDevice>(std::make_unique<usb::LibUSBDevice>(
            static_cast<std::uint16_t>(plugged.busNumber()), static_cast<std::uint16_t>(plugged.deviceAddress())));
        device->setConfigurationPause(std::chrono::milliseconds(0));
        return device;
    }
};

} // namespace testsupport
