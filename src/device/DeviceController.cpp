/*
 * Lists boards, opens them into the store under a name and closes them again. Opening passes from
 * the factory, which builds the board, to the store helper for its type, which puts it in the
 * store and returns a reference. Two maps record the result: names_ leads from a name to a
 * description, and opened_ from the description to the entry holding the store reference. One
 * mutex guards both, and the public methods hold it for their whole run.
 */
#include "device/DeviceController.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "kestrum/Log.hpp"
#include "kestrum/Store.hpp"

namespace device {

namespace {
log4cpp::Category& logger() { return kestrum::classLogger("device::DeviceController"); }
} // namespace

DeviceController::DeviceController(kestrum::Store& store) : store_(store) {}

DeviceController::~DeviceController()
{
    std::lock_guard lock(mutex_);
    for (const auto& [info, opened] : opened_) {
        // Each board has its own try block, so one that fails to close doesn't keep the rest open,
        // and no exception leaves the destructor, which would end the process.
        try {
            store_.erase(opened.store_ref);
        } catch (const std::exception& e) {
            logger().error("closing " + opened.name + ": " + e.what());
        } catch (...) {
            logger().error("closing " + opened.name + " failed");
        }
    }
}

std::vector<DeviceInfo> DeviceController::getUnopenedDevices()
{
    logger().debug("getUnopenedDevices");
    std::lock_guard lock(mutex_);
    std::vector<DeviceInfo> found;
    for (const auto& [name, discoverer] : getDiscoverers()) {
        for (auto& info : discoverer->getDevices())
            if (!opened_.count(info)) found.push_back(std::move(info));
    }
    return found;
}

std::vector<OpenedDevice> DeviceController::getOpenedDevices()
{
    logger().debug("getOpenedDevices");
    std::lock_guard lock(mutex_);
    std::vector<OpenedDevice> opened;
    opened.reserve(opened_.size());
    for (const auto& [info, entry] : opened_) opened.push_back(entry);
    return opened;
}

OpenedDevice DeviceController::openDevice(const DeviceInfo& info, const std::string& name)
{
    logger().debug("openDevice");
    std::lock_guard lock(mutex_);
    // An open device is returned as it stands, under the name it already has, even if the caller
    // asked for another.
    if (const auto open = opened_.find(info); open != opened_.end()) {
        std::cout << "This device is already opened with name: " << open->second.name << std::endl;
        return open->second;
    }
    // Names are checked before anything is built: a refused open never brings a board up.
    if (const auto holder = names_.find(name); holder != names_.end())
        throw std::runtime_error("There is a device called " + name + " opened: " + holder->second.getDescription());
    store_.assertNameNotInUse(name);

    auto& factory = DeviceFactory::getInstance();
    std::any built = factory.getDevice(info);
    kestrum::StoreRef ref;
    try {
        const auto& helpers = getDeviceStoreHelpers();
        const auto helper = helpers.find(info.device_type_name);
        if (helper == helpers.end())
            throw std::runtime_error("Device store helper missing for: " + info.device_type_name);
        ref = helper->second(built, name, store_);
    } catch (...) {
        // A board that no helper took is still ours to destroy.
        if (built.has_value() && !factory.destroyBuilt(built))
            logger().error("openDevice: a built " + info.device_type_name + " of an unannounced type is left behind");
        // The caller sees the original failure, and neither map has been touched, so the name
        // stays free for another attempt.
        throw;
    }
    names_.emplace(name, info);
    return opened_.emplace(info, OpenedDevice(info, name, ref)).first->second;
}

void DeviceController::closeDevice(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const auto named = names_.find(name);
    // An unknown name is ignored, so closing twice does no harm.
    if (named == names_.end()) return;
    const auto entry = opened_.find(named->second);
    if (entry != opened_.end()) {
        // The store goes first: if erase throws, both maps still list the board.
        store_.erase(entry->second.store_ref);
        opened_.erase(entry);
    }
    names_.erase(named);
}

} // namespace device
