// The device server's open rows for the mirel boards: "open_dev_kit" opens the one
// 0x04B4:0x5BC1 board as "MirelDevKit", "open_mirel_testboard" the Opal Kelly test board
// at a USB place as "MirelTestBoard". Compiled into the module, where nothing else
// refers to the registrar objects.
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "boards/common/KitProfile.hpp"
#include "device/DeviceInfo.hpp"
#include "deviceserver/DirectOpeners.hpp"
#include "kestrum/node/Store.hpp"
#include "mirel/MirelDevKit.hpp"
#include "mirel/TestboardDriver.hpp"
#include "usb/LibUSBDevice.hpp"
#include "usb/UsbBackend.hpp"
#include "util/Output.hpp"

namespace {

// Nothing is opened under a name in use: the board there stays as it is.
void requireFreeName(kestrum::Store& store, const std::string& row, const std::string& name)
{
    if (store.find(name))
        throw std::runtime_error(row + ": the name \"" + name +
                                 "\" is in use by an element of the store; erase it before opening another board");
}

std::uint16_t placePart(std::int32_t value, const char* what)
{
    constexpr auto largest = std::numeric_limits<std::uint16_t>::max();
    if (value < 0 || value > largest)
        throw std::out_of_range(std::string("USB ") + what + " " + std::to_string(value) +
                                " of the mirel test board is out of range [0," + std::to_string(largest) + "]");
    return static_cast<std::uint16_t>(value);
}

void openDevKit(kestrum::Store& store)
{
    requireFreeName(store, "open_dev_kit", mirelDevKit::DEV_KIT_NAME);
    const auto found = boards::common::listBoards(mirelDevKit::DEV_KIT);
    if (found.size() != 1) {
        util::writeWhole(util::standardOutput(), "Reopening failed to find device\n");
        return;
    }
    store.insert(mirelDevKit::DEV_KIT_NAME, std::make_unique<mirelDevKit::MirelDevKit>(found.front()),
                 found.front().storeIdentity());
}

void openMirelTestboard(kestrum::Store& store, std::int32_t bus, std::int32_t address)
{
    const auto busNumber = placePart(bus, "bus number");
    const auto deviceAddress = placePart(address, "device address");
    requireFreeName(store, "open_mirel_testboard", mirelDevKit::TEST_BOARD_NAME);
    auto device = std::make_unique<opalkelly::OpalKellyDevice>(std::make_unique<usb::LibUSBDevice>(busNumber, deviceAddress));
    // The row knows the place alone, and USB may put the other test board there after a restart:
    // the serial number read there tells them apart (none read: this opening's own identity).
    device::DeviceInfo info;
    info.serial_number = usb::serialNumberAt(busNumber, deviceAddress).value_or("");
    store.insert(mirelDevKit::TEST_BOARD_NAME, std::make_unique<mirelDevKit::TestboardDriver<>>(std::move(device)),
                 info.storeIdentity());
}

} // namespace

OSTREL_REGISTER_OPENER(mirelDevKit, "open_dev_kit", &openDevKit);
OSTREL_REGISTER_OPENER(mirelTestboard, "open_mirel_testboard", &openMirelTestboard);
