#pragma once
// An emulated FX3 board plugged in for one test, and the host's road to it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "emulation/EmulatedBus.hpp"
#include "emulation/Fx3Board.hpp"
#include "fxtree/FxTreeDevice.hpp"
#include "usb/LibUSBDevice.hpp"

namespace testsupport {

struct PluggedFx3 {
    std::shared_ptr<emulation::Fx3Board> board;

    explicit PluggedFx3(std::string serial = "EMU-1", std::uint8_t chipSetId = 0x7E,
                        std::uint16_t productId = emulation::Fx3MotherBoardProductId)
        : board(std::make_shared<emulation::Fx3Board>(usb::VendorId(emulation::Fx3VendorId),
                                                      usb::ProductId(productId), std::move(serial), chipSetId))
    {
        emulation::EmulatedBus::instance().plug(board);
    }
    ~PluggedFx3() { emulation::EmulatedBus::instance().unplug(*board); }
    PluggedFx3(const PluggedFx3&) = delete;
    PluggedFx3& operator=(const PluggedFx3&) = delete;

    // Opened the way boards open it: by place, through the process-wide back end.
    std::unique_ptr<usb::LibUSBDevice> openUsb() const
    {
        return std::make_unique<usb::LibUSBDevice>(board->busNumber(), board->deviceAddress());
    }
    std::unique_ptr<fxtree::FxTreeDevice> openFx3() const
    {
        return std::make_unique<fxtree::FxTreeDevice>(openUsb());
    }
};

// Waits for a condition that another thread brings about; false if it never does.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
