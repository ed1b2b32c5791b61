#pragma once
// The device registry: per device type name, the discoverer that lists the boards of
// that type, the builder that makes a board object from a description, and the store
// helper that puts a built board into a node's store. The tables are filled while the
// module loads (deviceserver/DeviceRegistrars.hpp) and only read afterwards.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "device/DeviceInfo.hpp"
#include "kestrum/base/LineLimit.hpp"
#include "kestrum/wire/StoreRef.hpp"

namespace kestrum {
class Store;
}

namespace device {

// Lists the boards of one device type. Stateless; fills device_type_name of every
// description with the name it is registered under.
class DeviceDiscovererInterface {
public:
    virtual ~DeviceDiscovererInterface() = default;
    virtual std::vector<DeviceInfo> getDevices() const = 0;
    // What this discoverer lists at the (bus, address) of `wanted`, if anything.
    virtual std::optional<DeviceInfo> findDevice(const DeviceInfo& wanted) const
    {
        for (auto& info : getDevices())
            if (info.usb_bus_number == wanted.usb_bus_number && info.usb_device_address == wanted.usb_device_address)
                return std::move(info);
        return std::nullopt;
    }
};

// Builds the board a description names; the std::any holds a plain T* that whoever
// takes it out owns.
using DeviceBuilder = std::function<std::any(const DeviceInfo&)>;
// Takes the built T* out of the std::any (leaving it empty) and inserts the board into
// the store under the name, with the element's identity (StoreIdentity: its serial number).
using DeviceStoreHelper = std::function<kestrum::StoreRef(std::any&, std::string, kestrum::Store&, std::string)>;

using DiscovererTable = std::map<std::string, std::unique_ptr<DeviceDiscovererInterface>>;
using DeviceStoreHelperTable = std::map<std::string, DeviceStoreHelper>;

// Both made on first use, so registrars may run from any unit's static initialisation.
DiscovererTable& getDiscoverers();
DeviceStoreHelperTable& getDeviceStoreHelpers();

class DeviceFactory {
public:
    static DeviceFactory& getInstance();
    virtual ~DeviceFactory() = default;

    // The last builder registered under a name wins.
    void registerDeviceBuilder(std::string name, DeviceBuilder builder);
    // Builds the board of info's device type. Throws std::runtime_error "Device builder
    // missing for: <name>" when no builder is registered; the board's own errors pass.
    std::any getDevice(const DeviceInfo& info);
    bool hasBuilder(const std::string& name) const { return builders_.count(name) != 0; }
    // The same refusal, logged the same way, for a caller that checks before it builds;
    // its lines count against the caller's limit.
    void requireBuilder(const std::string& name, kestrum::LineLimit& lines) const;

    // How to destroy a built T* that no store helper took.
    template <class T>
    void registerBuiltType()
    {
        deleters_[std::type_index(typeid(T*))] = [](std::any& built) {
            delete std::any_cast<T*>(built);
            built.reset();
        };
    }
    // Destroys the board that `built` still holds and empties it; false when it holds
    // nothing or a type no builder registrar announced.
    bool destroyBuilt(std::any& built);

private:
    DeviceFactory() = default;

    std::map<std::string, DeviceBuilder> builders_;
    std::map<std::type_index, void (*)(std::any&)> deleters_;
    // Whoever asks names the type: the refusals of getDevice are limited.
    kestrum::LineLimit missingLines_;
};

} // namespace device
