// The device server's open rows of the corvex2 boards, and the USB ids its id rows
// answer for them. Compiled into the module, where nothing else refers to the
// registrars.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "corvex2/Corvex2BoardTypes.hpp"
#include "deviceserver/DirectOpeners.hpp"
#include "kestrum/node/Store.hpp"
#include "usb/LibUSBDevice.hpp"

namespace {

// Refused before the board is built: a second board never comes up beside the first.
void requireFreeName(const kestrum::Store& store, const std::string& name)
{
    if (store.find(name)) throw std::runtime_error("Name: " + name + " is already used by other element in the store!\n");
}

// What tells the board at the place a server program opens from another one across its restarts (USB may list
// them the other way round then): the serial number listed there; where none is, this opening's own.
std::string identityAt(const boards::common::KitProfile& kit, const device::DeviceInfo& info)
{
    for (const auto& listed : usb::getDevicesWithVidPid(usb::VendorId(kit.vendor), usb::ProductId(kit.product)))
        if (listed.usb_bus_number == info.usb_bus_number && listed.usb_device_address == info.usb_device_address)
            return listed.storeIdentity();
    return info.storeIdentity();
}

void openCorvex2DevBoard(kestrum::Store& store, std::uint32_t bus, std::uint32_t address)
{
    const std::string name = "Corvex2DevBoard";
    requireFreeName(store, name);
    const device::DeviceInfo info("", static_cast<int>(bus), static_cast<int>(address), 0,
                                  corvex2::CORVEX2_DEVBOARD_DEVICE_TYPE_NAME);
    const std::string identity = identityAt(corvex2::CORVEX2_DEV_BOARD_KIT, info);
    store.insert(name, std::make_unique<corvex2::Corvex2DevBoard>(info), identity);
}

void openCorvex2Stack(kestrum::Store& store, std::uint32_t bus, std::uint32_t address, std::uint32_t chips)
{
    const std::string name = "Corvex2Stack";
    requireFreeName(store, name);
    const device::DeviceInfo info("", static_cast<int>(bus), static_cast<int>(address), 0,
                                  corvex2::CORVEX2_STACK_DEVICE_TYPE_NAME);
    auto stack = std::make_unique<corvex2::Corvex2Stack>(info);
    stack->setNumberOfChips(chips); // 0 keeps one chip; the result is not needed
    store.insert(name, std::move(stack), identityAt(corvex2::CORVEX2_STACK_KIT, info));
}

} // namespace

OSTREL_REGISTER_OPENER(corvex2DevBoard, "open_corvex2_dev_board", &openCorvex2DevBoard);
OSTREL_REGISTER_OPENER(corvex2Stack, "open_corvex2_stack", &openCorvex2Stack);
OSTREL_REGISTER_USB_IDS(corvex2DevBoard, "get_corvex2_dev_board_vid_and_pid", corvex2::CORVEX2_DEV_BOARD_KIT.vendor,
                        corvex2::CORVEX2_DEV_BOARD_KIT.product);
OSTREL_REGISTER_USB_IDS(corvex2Stack, "get_corvex2_stack_vid_and_pid", corvex2::CORVEX2_STACK_KIT.vendor,
                        corvex2::CORVEX2_STACK_KIT.product);
