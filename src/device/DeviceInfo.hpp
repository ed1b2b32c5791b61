#pragma once
// Descriptions of found and opened boards.
#include <cstdint>
#include <string>

#include "kestrum/meta/Meta.hpp"
#include "kestrum/wire/StoreRef.hpp"

namespace device {

struct DeviceInfo {
    std::string serial_number;
    std::uint32_t usb_bus_number = 0;
    std::uint32_t usb_device_address = 0;
    std::int32_t logic_version = 0;
    std::string device_type_name;
    std::uint8_t daughter_board_num = 0;

    DeviceInfo() = default;
    DeviceInfo(std::string serial, int bus, int address, int logicVersion, const std::string typeName)
        : serial_number(std::move(serial)), usb_bus_number(static_cast<std::uint32_t>(bus)),
          usb_device_address(static_cast<std::uint32_t>(address)), logic_version(logicVersion),
          device_type_name(typeName)
    {
    }

    // "Bus <bus> Device <address> <type name>"
    std::string getDescription() const;
    // What tells the board from another of its type across restarts of the server that holds it
    // (kestrum::StoreIdentity): "serial number <serial>". A board that tells no serial number cannot
    // be told from another such board: each call gives an identity of its own, so that a proxy kept
    // across a restart reaches no board opened since, itself included.
    std::string storeIdentity() const;

    bool operator==(const DeviceInfo&) const = default;
};

// Orders by bus, then address; nothing else takes part.
bool operator<(const DeviceInfo& a, const DeviceInfo& b);

// Where the USB layer finds the board a description names (16 bits each there).
struct UsbPlace {
    std::uint16_t bus = 0;
    std::uint16_t address = 0;
};
// Throws std::out_of_range when the bus or the address does not fit: cut to 16 bits
// it would name another device.
UsbPlace usbPlaceOf(const DeviceInfo& info);

struct OpenedDevice {
    DeviceInfo device_info;
    std::string name;
    kestrum::StoreRef store_ref; // not reflected: local to the serving node

    OpenedDevice() = default;
    OpenedDevice(const DeviceInfo& info, std::string name, const kestrum::StoreRef& ref)
        : device_info(info), name(std::move(name)), store_ref(ref)
    {
    }
};

} // namespace device

KESTRUM_MEMBERS(device::DeviceInfo, "device::DeviceInfo",
                (KESTRUM_MEMBER(serial_number), KESTRUM_MEMBER(usb_bus_number), KESTRUM_MEMBER(usb_device_address),
                 KESTRUM_MEMBER(logic_version), KESTRUM_MEMBER(device_type_name), KESTRUM_MEMBER(daughter_board_num)),
                (kestrum::Constructor<>{}, kestrum::Constructor<const device::DeviceInfo&>{"other"},
                 kestrum::Constructor<std::string, int, int, int, const std::string>{
                     "serial_number", "usb_bus_number", "usb_device_address", "logic_version", "device_type_name"}));
KESTRUM_FUNCTIONS(device::DeviceInfo, KESTRUM_NAMED_FUNCTION("__str__", getDescription));

// store_ref names an element of the serving node's own store.
KESTRUM_MEMBERS_EXCEPT(device::OpenedDevice, "device::OpenedDevice", (KESTRUM_MEMBER(device_info), KESTRUM_MEMBER(name)),
                       (), (KESTRUM_LEFT_OUT(store_ref)));
