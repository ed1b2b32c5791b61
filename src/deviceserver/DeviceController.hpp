#pragma once
// The object through which programs list, open and close boards. It lives in the
// device server's store under "DeviceController"; an opened board is built by the
// registry's builder for its device type name and inserted into the same store under
// the caller's name, where it stays until it is closed. Opening and closing are declared
// waiting: a node runs them off its dispatcher thread (a board takes a while to come up),
// and its requests may come from that thread and from the server's own program at once,
// so it has a lock of its own, held for the whole of each request (an open is checked,
// built and stored as one).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceInfo.hpp"
#include "deviceserver/DeviceFactory.hpp"
#include "kestrum/base/LineLimit.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/Storable.hpp"

namespace kestrum {
class Store;
}

namespace device {

class DeviceController {
public:
    // refusedWrites: what getRefusedWrites answers (none given, 0).
    explicit DeviceController(kestrum::Store& store, std::function<std::uint64_t()> refusedWrites = {});
    DeviceController(const DeviceController&) = delete;
    DeviceController& operator=(const DeviceController&) = delete;
    // Closes every board still open, in (bus, address) order.
    virtual ~DeviceController();

    // What the discoverers find, in the order of the device type names, without the
    // boards whose (bus, address) is open.
    std::vector<DeviceInfo> getUnopenedDevices();
    // The open boards in (bus, address) order.
    std::vector<OpenedDevice> getOpenedDevices();
    // Builds the board and stores it under name. A board already open is answered with
    // its entry; one whose board was unplugged meanwhile is closed instead. Throws,
    // building nothing, when the name is no Python identifier, a mirror reserves it, or
    // another board or store element holds it, and when the type's discoverer lists no
    // such device at that place; throws when the board cannot be built or stored,
    // leaving nothing behind.
    OpenedDevice openDevice(const DeviceInfo& info, const std::string& name);
    // Erases the board from the store and destroys it before it returns, once a call still
    // running on the board has ended. An unknown name does nothing.
    void closeDevice(const std::string& name);
    // Member writes to this server's elements that it refused since it started (their
    // element's queue full), each also logged: a write is never answered, so this is
    // where a client learns of them.
    std::uint64_t getRefusedWrites() const;

    // Registration: the first discoverer and store helper under a name stay.
    static void registerDiscoverer(std::string name, std::unique_ptr<DeviceDiscovererInterface> discoverer);
    static void registerDeviceStoreHelper(std::string name, DeviceStoreHelper helper);

private:
    // Takes the named board out of the store, with the lock held: what it answers is the
    // board's last hold here, which destroys it when let go.
    std::shared_ptr<kestrum::Storable> closeHeld(const std::string& name);

    std::mutex mutex_;
    std::map<DeviceInfo, OpenedDevice> opened_; // by (bus, address)
    std::map<std::string, DeviceInfo> names_;
    kestrum::Store& store_;
    std::function<std::uint64_t()> refusedWrites_;
    // Clients name the types they open: their refusals are limited, and so are the lines
    // that answer a board opened again.
    kestrum::LineLimit missingBuilderLines_;
    kestrum::LineLimit alreadyOpenLines_;
};

} // namespace device

KESTRUM_MEMBERS(device::DeviceController, "device::DeviceController", (), ());
KESTRUM_FUNCTIONS(device::DeviceController,
                  KESTRUM_NAMED_WAITING_FUNCTION("get_unopened_devices", getUnopenedDevices)
                      .documented("The boards and cameras on USB that no program holds open, as DeviceInfo records, "
                                  "to pass to open_device."),
                  KESTRUM_NAMED_FUNCTION("get_opened_devices", getOpenedDevices)
                      .documented("The boards open in the device server, as OpenedDevice records (description and "
                                  "name), in USB order."),
                  KESTRUM_NAMED_WAITING_FUNCTION("open_device", openDevice, "device_info", "name")
                      .documented("Opens the board that device_info describes (one of get_unopened_devices()) and "
                                  "serves it under name, a Python identifier; answers its OpenedDevice. A board "
                                  "already open is answered as it is."),
                  KESTRUM_NAMED_WAITING_FUNCTION("close_device", closeDevice, "name")
                      .documented("Closes the board served under name, once a call still running on it has ended; an "
                                  "unknown name does nothing."),
                  KESTRUM_NAMED_FUNCTION("get_refused_writes", getRefusedWrites));
