#include "deviceserver/DeviceController.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "kestrum/base/Log.hpp"
#include "kestrum/node/Store.hpp"
#include "usb/UsbBackend.hpp"
#include "util/Output.hpp"

namespace device {

namespace {
log4cpp::Category& logger() { return kestrum::classLogger("device::DeviceController"); }

// A board's name becomes an attribute of every Python mirror of the store: only a name
// Python can reach, and none that the mirror keeps for itself.
void checkDeviceName(const std::string& name)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool identifier = !name.empty() && letter(name.front());
    for (const char c : name) identifier = identifier && (letter(c) || digit(c));
    if (!identifier)
        throw std::invalid_argument("A device name must be a Python identifier (letters, digits and _, not starting "
                                    "with a digit): \"" + kestrum::bounded(name) + "\"");
    const bool special = name.size() > 4 && name.starts_with("__") && name.ends_with("__");
    if (special || name == "is_open")
        throw std::invalid_argument("The device name \"" + kestrum::bounded(name) +
                                    "\" is reserved by the store's Python mirror");
}

// Whether the board opened at that place has lost it: the device there now can be
// claimed, which the open board's own claim would prevent. It was unplugged, and what
// sits there is another device.
bool placeLost(const DeviceInfo& info)
{
    const auto place = usbPlaceOf(info);
    return usb::readyToClaim(place.bus, place.address);
}

// The description as its type's discoverer lists it, or a refusal: only what a
// discoverer would offer under that type is opened, whatever a client sends.
void checkListed(const DeviceInfo& info, kestrum::LineLimit& missingBuilderLines)
{
    usbPlaceOf(info); // a place that does not fit is refused as such
    DeviceFactory::getInstance().requireBuilder(info.device_type_name, missingBuilderLines);
    // A registered type's name from here on, never a client's megabytes.
    const std::string type = kestrum::printable(info.device_type_name);
    const auto& discoverers = getDiscoverers();
    const auto discoverer = discoverers.find(info.device_type_name);
    if (discoverer == discoverers.end())
        throw std::runtime_error("No discoverer lists devices of type " + type + ": nothing of it is opened");
    const auto listed = discoverer->second->findDevice(info);
    if (!listed)
        throw std::runtime_error("No " + type + " found at " + kestrum::printable(info.getDescription()) +
                                 " that could be opened");
    if (listed->device_type_name != info.device_type_name || listed->daughter_board_num != info.daughter_board_num)
        throw std::runtime_error("The description " + kestrum::printable(info.getDescription()) + " with " +
                                 std::to_string(unsigned{info.daughter_board_num}) +
                                 " daughter board(s) does not match the device found there: " +
                                 kestrum::printable(listed->getDescription()) + " with " +
                                 std::to_string(unsigned{listed->daughter_board_num}));
}
} // namespace

void DeviceController::registerDiscoverer(std::string name, std::unique_ptr<DeviceDiscovererInterface> discoverer)
{
    auto& discoverers = getDiscoverers();
    if (discoverers.count(name)) return; // the offered one goes with its owner
    logger().debug("registerDiscoverer registering for " + name);
    discoverers.emplace(std::move(name), std::move(discoverer));
}

void DeviceController::registerDeviceStoreHelper(std::string name, DeviceStoreHelper helper)
{
    auto& helpers = getDeviceStoreHelpers();
    if (helpers.count(name)) return;
    kestrum::classLogger("device::registerDeviceStoreHelper").debug("registerDeviceStoreHelper registering for " + name);
    helpers.emplace(std::move(name), std::move(helper));
}

DeviceController::DeviceController(kestrum::Store& store, std::function<std::uint64_t()> refusedWrites)
    : store_(store), refusedWrites_(std::move(refusedWrites))
{
}

std::uint64_t DeviceController::getRefusedWrites() const { return refusedWrites_ ? refusedWrites_() : 0; }

DeviceController::~DeviceController()
{
    std::lock_guard lock(mutex_);
    for (const auto& [info, opened] : opened_) {
        try {
            store_.erase(opened.store_ref);
        } catch (const std::exception& e) {
            logger().error("closing " + kestrum::bounded(opened.name) + ": " + kestrum::bounded(e.what()));
        } catch (...) {
            logger().error("closing " + kestrum::bounded(opened.name) + " failed");
        }
    }
}

std::vector<DeviceInfo> DeviceController::getUnopenedDevices()
{
    logger().debug("getUnopenedDevices");
    std::lock_guard lock(mutex_);
    const usb::SharedScan oneScan; // every kit's ids looked up on one scan of the bus
    std::vector<DeviceInfo> found;
    for (const auto& [name, discoverer] : getDiscoverers()) {
        for (auto& info : discoverer->getDevices()) {
            const auto open = opened_.find(info);
            if (open == opened_.end() || placeLost(open->second.device_info)) found.push_back(std::move(info));
        }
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
    if (const auto open = opened_.find(info); open != opened_.end()) {
        if (!placeLost(open->second.device_info)) {
            std::uint64_t leftOut = 0;
            if (alreadyOpenLines_.admit(kestrum::LineLimit::Clock::now(), leftOut))
                util::printWhole(util::standardOutput(), "This device is already opened with name: ",
                                 kestrum::bounded(open->second.name), kestrum::LineLimit::leftOutNote(leftOut), "\n");
            return open->second;
        }
        // Its board was unplugged: it hides the device now at its place no longer.
        logger().warn("closing " + kestrum::bounded(open->second.name) + ": its board at " +
                      kestrum::printable(open->second.device_info.getDescription()) + " was unplugged");
        closeHeld(std::string(open->second.name));
    }
    // Names and the device are checked before anything is built: a refused open never
    // brings a board up.
    checkDeviceName(name);
    if (const auto holder = names_.find(name); holder != names_.end())
        throw std::runtime_error("There is a device called " + kestrum::bounded(name) +
                                 " opened: " + holder->second.getDescription());
    store_.assertNameNotInUse(name);
    checkListed(info, missingBuilderLines_);

    auto& factory = DeviceFactory::getInstance();
    std::any built = factory.getDevice(info);
    kestrum::StoreRef ref;
    try {
        const auto& helpers = getDeviceStoreHelpers();
        const auto helper = helpers.find(info.device_type_name);
        if (helper == helpers.end())
            throw std::runtime_error("Device store helper missing for: " + kestrum::bounded(info.device_type_name));
        // A board is one thing wherever it is held: a client's proxy of it reaches it, and only it,
        // across a restart of the server that opens it again under its name.
        ref = helper->second(built, name, store_, info.storeIdentity());
    } catch (...) {
        // A board that no helper took is still ours to destroy.
        if (built.has_value() && !factory.destroyBuilt(built))
            logger().error("openDevice: a built " + kestrum::printable(info.device_type_name) +
                          " of an unannounced type is left behind");
        throw;
    }
    names_.emplace(name, info);
    return opened_.emplace(info, OpenedDevice(info, name, ref)).first->second;
}

void DeviceController::closeDevice(const std::string& name)
{
    std::lock_guard lock(mutex_);
    std::shared_ptr<kestrum::Storable> board = closeHeld(name);
    // A message that ran on the board may hold it still (its answer goes out before it lets
    // the board go): the board is closed here, once the last of them has let it go, so that
    // it is closed when the close returns.
    for (auto wait = std::chrono::microseconds(50); board && board.use_count() > 1;) {
        std::this_thread::sleep_for(wait);
        wait = std::min(wait * 2, std::chrono::microseconds(std::chrono::milliseconds(10)));
    }
    board.reset();
}

std::shared_ptr<kestrum::Storable> DeviceController::closeHeld(const std::string& name)
{
    std::shared_ptr<kestrum::Storable> board;
    const auto named = names_.find(name);
    if (named == names_.end()) return board;
    const auto entry = opened_.find(named->second);
    if (entry != opened_.end()) {
        board = store_.extract(entry->second.store_ref);
        opened_.erase(entry);
    }
    names_.erase(named);
    return board;
}

} // namespace device
