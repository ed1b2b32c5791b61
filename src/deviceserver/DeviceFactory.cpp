/*
 * Keeps the process-wide registry tables and the factory that turns a DeviceInfo into a board by
 * its device type name. Registrars fill the tables and the builder map first; getDevice then looks
 * up the builder, and destroyBuilt disposes of a result that no store helper took.
 */
#include "deviceserver/DeviceFactory.hpp"

#include <stdexcept>

#include "kestrum/base/Log.hpp"

namespace device {

DiscovererTable& getDiscoverers()
{
    static DiscovererTable discoverers;
    return discoverers;
}

DeviceStoreHelperTable& getDeviceStoreHelpers()
{
    static DeviceStoreHelperTable deviceStoreHelpers;
    return deviceStoreHelpers;
}

DeviceFactory& DeviceFactory::getInstance()
{
    static DeviceFactory factory;
    return factory;
}

void DeviceFactory::registerDeviceBuilder(std::string name, DeviceBuilder builder)
{
    kestrum::classLogger("device::DeviceInterfaceFactory").debug("registerDeviceBuilder registering for " + name);
    // Assigning through operator[] replaces an earlier builder; name is moved only here, after the
    // log line has read it.
    builders_[std::move(name)] = std::move(builder);
}

void DeviceFactory::requireBuilder(const std::string& name, kestrum::LineLimit& lines) const
{
    if (hasBuilder(name)) return;
    // The name comes from whoever asked: one escaped line, and a refusal is no fatal state.
    lines.warn(kestrum::classLogger("device::DeviceFactory"), "getDevice Device builder missing for: %s",
               kestrum::bounded(name).c_str());
    throw std::runtime_error("Device builder missing for: " + kestrum::bounded(name));
}

std::any DeviceFactory::getDevice(const DeviceInfo& info)
{
    requireBuilder(info.device_type_name, missingLines_);
    // requireBuilder has thrown for an unknown name, so this iterator is never end().
    const auto builder = builders_.find(info.device_type_name);
    kestrum::classLogger("device::DeviceFactory").debug("getDevice retrieve for " + info.device_type_name);
    return builder->second(info);
}

bool DeviceFactory::destroyBuilt(std::any& built)
{
    if (!built.has_value()) return false;
    // The key is the pointer type: a std::any holding a T* finds the deleter that
    // registerBuiltType<T>() filed.
    const auto deleter = deleters_.find(std::type_index(built.type()));
    if (deleter == deleters_.end()) return false;
    deleter->second(built);
    return true;
}

} // namespace device
