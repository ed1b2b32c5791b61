/*
 * Opens event cameras through libcaer and streams their polarity events into a source node. A
 * constructor checks that the USB place holds an expected model, opens it and sends the
 * configuration. start then runs readerLoop on its own thread, which fetches packet containers,
 * converts them and writes batches to sourceNode_. The loop ends when running_ is cleared, by stop
 * or by the library's shutdown callback, or when an exception leaves it. The discoverers share
 * listCameras.
 */
#include "boards/inivation/InivationCameras.hpp"

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "caer/CaerBias.hpp"
#include "caer/CameraBackend.hpp"
#include "process/Threads.hpp"
#include "kestrum/base/Log.hpp"
#include "usb/LibUSBDevice.hpp"
#include "usb/UsbBackend.hpp"
#include "util/Output.hpp"

namespace camera::inivation {

namespace detail {

// The first pass only adds up event counts, so that the batch grows once; the second copies.
// Events already in the batch stay in front.
void appendPolarityEvents(const libcaer::events::EventPacketContainer& container, std::vector<event::DvsEvent>& batch)
{
    std::size_t total = 0;
    for (const auto& packet : container) {
        if (packet && packet->getEventType() == libcaer::events::POLARITY_EVENT)
            total += static_cast<std::size_t>(packet->getEventNumber());
    }
    batch.reserve(batch.size() + total);
    for (const auto& packet : container) {
        if (!packet || packet->getEventType() != libcaer::events::POLARITY_EVENT) continue;
        // The type mark alone does not make the cast valid: a packet of another class yields null
        // and is skipped.
        const auto* polarity = dynamic_cast<const libcaer::events::PolarityEventPacket*>(packet.get());
        if (polarity == nullptr) continue;
        for (const auto& e : *polarity) {
            batch.push_back(event::DvsEvent{e.getX(), e.getY(), e.getPolarity(), e.getTimestamp()});
        }
    }
}

template <class Device>
CameraStream<Device>::CameraStream(std::uint16_t deviceId, const device::DeviceInfo& info, const char* className)
    : className_(className),
      device_(deviceId, static_cast<std::uint8_t>(info.usb_bus_number & 0xFF),
              static_cast<std::uint8_t>(info.usb_device_address & 0xFF), info.serial_number)
{
}

// The join has to happen while device_ and sourceNode_ still exist, since readerLoop uses both.
// Destroying a std::thread that is still joinable would also end the process.
template <class Device>
CameraStream<Device>::~CameraStream()
{
    stop();
}

template <class Device>
void CameraStream<Device>::start()
{
    std::lock_guard lock(control_);
    // Joinable with running_ false means the reader has left its loop or is about to. It must be
    // joined before readerThread_ is assigned again, because assigning to a joinable std::thread
    // terminates the process. readerLoop never takes control_, so joining under the lock cannot
    // deadlock.
    if (readerThread_.joinable()) {
        if (running_) return;
        readerThread_.join(); // it ended by itself, or is ending
    }
    // Set before the thread starts; otherwise the new reader could find it false and leave at
    // once.
    running_ = true;
    readerThread_ = threads::start(&CameraStream::readerLoop, this);
}

template <class Device>
void CameraStream<Device>::stop()
{
    std::lock_guard lock(control_);
    // Cleared before the join, or the reader would have no reason to end. The loop sees it once
    // its current dataGet has returned.
    running_ = false;
    if (readerThread_.joinable()) readerThread_.join();
}

template <class Device>
void CameraStream<Device>::usbShutdownHandler(void* camera)
{
    // The pointer is the CameraStream* that readerLoop passed to dataStart, so the cast goes back
    // to the same type.
    static_cast<CameraStream*>(camera)->running_ = false;
}

template <class Device>
void CameraStream<Device>::readerLoop()
{
    auto& logger = kestrum::classLogger(className_);
    // Tells the cleanup below whether dataStart returned; after a failed start there is nothing to
    // stop.
    bool acquiring = false;
    try {
        // The three null arguments leave out libcaer's data notifications; only the shutdown
        // callback and its argument are given.
        device_.dataStart(nullptr, nullptr, nullptr, &CameraStream::usbShutdownHandler, this);
        acquiring = true;
        // Each get waits for data instead of the reader polling.
        device_.configSet(CAER_HOST_CONFIG_DATAEXCHANGE, CAER_HOST_CONFIG_DATAEXCHANGE_BLOCKING, 1);
        while (running_) {
            const auto container = device_.dataGet();
            // dataGet may return no container; going round again also tests running_ again.
            if (!container) continue;
            std::vector<event::DvsEvent> batch;
            appendPolarityEvents(*container, batch);
            // An empty batch sends nothing.
            sourceNode_.write(std::move(batch));
        }
    } catch (const std::exception& e) {
        // Caught here because an exception leaving a thread's function would terminate the
        // process.
        logger.error("camera reader stopped: %s", e.what());
    } catch (...) {
        logger.error("camera reader stopped by an unknown failure");
    }
    // Also reached after a failure, so that a later start sees an ended reader, joins it and
    // begins a new one.
    running_ = false;
    if (!acquiring) return;
    try {
        device_.dataStop();
    } catch (const std::exception& e) {
        logger.error("stopping the camera's data acquisition failed: %s", e.what());
    }
}

// The member bodies live in this file and the header declares these two instantiations extern, so
// a further device type needs its own line in both places.
template class CameraStream<libcaer::devices::davis>;
template class CameraStream<libcaer::devices::dvXplorer>;

} // namespace detail

namespace {

// fetch_add gives concurrent constructions different counts. The cast keeps the low 16 bits: count
// 65537 gives id 1 again.
std::uint16_t nextId(std::atomic<std::int32_t>& counter)
{
    return static_cast<std::uint16_t>(counter.fetch_add(1));
}

// The struct is declared without an initializer, so a field left out here would be packed with an
// indeterminate value.
caer_bias_coarsefine pTypeBias(std::uint8_t coarse, std::uint8_t fine)
{
    caer_bias_coarsefine bias;
    bias.coarseValue = coarse;
    bias.fineValue = fine;
    bias.enabled = true;
    bias.sexN = false;
    bias.typeNormal = true;
    bias.currentLevelNormal = true;
    return bias;
}

constexpr std::uint8_t PhotoreceptorBias = 8;
constexpr std::uint8_t PhotoreceptorSourceFollowerBias = 9;

std::vector<device::DeviceInfo> listCameras(std::uint16_t productId, const char* typeName)
{
    std::vector<device::DeviceInfo> found;
    // The 0xFFFF test comes before the narrowing casts: bus 0x10001 would otherwise be probed as
    // bus 1.
    for (auto& info : usb::getDevicesWithVidPid(usb::VendorId(INIVATION_VENDOR_ID), usb::ProductId(productId))) {
        // Only what this build's camera library can open is offered.
        if (info.usb_bus_number > 0xFFFF || info.usb_device_address > 0xFFFF) continue;
        if (!caer::cameraBackendReaches(static_cast<std::uint16_t>(info.usb_bus_number),
                                        static_cast<std::uint16_t>(info.usb_device_address)))
            continue;
        info.device_type_name = typeName;
        found.push_back(std::move(info));
    }
    return found;
}

// The library id, once the device at the description's place is one of these cameras:
// the camera library would otherwise open whatever sits there. The id is taken first,
// so that a refused construction counts like any other.
std::uint16_t checkedCamera(std::uint16_t id, const device::DeviceInfo& info,
                            std::initializer_list<std::uint16_t> products, const char* kind)
{
    const auto place = device::usbPlaceOf(info);
    // One match is enough, which lets Davis accept either of its two models.
    for (const auto product : products)
        if (usb::hasIdsAt(usb::VendorId(INIVATION_VENDOR_ID), usb::ProductId(product), place.bus, place.address))
            return id;
    throw std::runtime_error(std::string("No ") + kind + " at " + kestrum::bounded(info.getDescription()));
}

} // namespace

// Each class counts separately, so a Davis and a DvXplorer can both hold id 1.
std::atomic<std::int32_t> Davis::deviceId{1};
std::atomic<std::int32_t> DvXplorer::deviceId{1};

// checkedCamera is evaluated as an argument of the base constructor, so a wrong device throws
// before the library opens anything. It can use deviceId that early because the counter is static.
Davis::Davis(const device::DeviceInfo& info)
    : CameraStream(checkedCamera(nextId(deviceId), info, {DAVIS_240_PRODUCT_ID, DAVIS_346_PRODUCT_ID}, "DAVIS camera"),
                   info, "camera::inivation::Davis")
{
    const auto& camera = libraryDevice();
    const auto davisInfo = camera.infoGet();
    util::printWhole(util::standardOutput(), davisInfo.deviceString, " --- ID: ", int(davisInfo.deviceID),
                     ", Master: ", int(davisInfo.deviceIsMaster), ", DVS X: ", int(davisInfo.dvsSizeX),
                     ", DVS Y: ", int(davisInfo.dvsSizeY), ", Logic: ", int(davisInfo.logicVersion), ".\n");

    camera.sendDefaultConfig();
    // Has to follow sendDefaultConfig, which writes the library's own biases and would overwrite
    // these two.
    camera.configSet(DAVIS_CONFIG_BIAS, PhotoreceptorBias, caerBiasCoarseFineGenerate(pTypeBias(2, 116)));
    camera.configSet(DAVIS_CONFIG_BIAS, PhotoreceptorSourceFollowerBias, caerBiasCoarseFineGenerate(pTypeBias(1, 33)));

    // Read back through the library, so the line printed reports the camera's answer and not the
    // constants above.
    const auto pr = caerBiasCoarseFineParse(static_cast<std::uint16_t>(camera.configGet(DAVIS_CONFIG_BIAS, PhotoreceptorBias)));
    const auto prsf = caerBiasCoarseFineParse(
        static_cast<std::uint16_t>(camera.configGet(DAVIS_CONFIG_BIAS, PhotoreceptorSourceFollowerBias)));
    util::printWhole(util::standardOutput(), "New bias values --- PR-coarse: ", int(pr.coarseValue),
                     ", PR-fine: ", int(pr.fineValue), ", PRSF-coarse: ", int(prsf.coarseValue),
                     ", PRSF-fine: ", int(prsf.fineValue), ".\n");
}

DvXplorer::DvXplorer(const device::DeviceInfo& info)
    : CameraStream(checkedCamera(nextId(deviceId), info, {DVX_PLORER_PRODUCT_ID}, "DVXplorer"), info,
                   "camera::inivation::DvXplorer")
{
    const auto& camera = libraryDevice();
    const auto first = camera.infoGet();
    // Both copies are taken before the configuration is sent, so the second line printed also
    // describes the camera as it was opened.
    const auto second = camera.infoGet();
    util::printWhole(util::standardOutput(), first.deviceString, " --- ID: ", int(first.deviceID), ", DVS X: ",
                     int(first.dvsSizeX), ", DVS Y: ", int(first.dvsSizeY), ", Firmware: ", int(first.firmwareVersion),
                     ", Logic: ", int(first.logicVersion), ".\n");

    camera.sendDefaultConfig();
    camera.configSet(CAER_HOST_CONFIG_DATAEXCHANGE, CAER_HOST_CONFIG_DATAEXCHANGE_BLOCKING, 1);

    util::printWhole(util::standardOutput(), second.deviceString, " --- ID: ", int(second.deviceID),
                     ", Master: ", int(second.deviceIsMaster), ", DVS X: ", int(second.dvsSizeX),
                     ", DVS Y: ", int(second.dvsSizeY), ", Logic: ", int(second.logicVersion), ".\n");
}

// A listing can go stale: the Davis constructor checks the ids at the place again, so a camera
// swapped for another kind of device after listing is refused.
std::vector<device::DeviceInfo> Davis240Discoverer::getDevices() const
{
    return listCameras(DAVIS_240_PRODUCT_ID, DAVIS_240_NAME);
}

std::vector<device::DeviceInfo> Davis346Discoverer::getDevices() const
{
    return listCameras(DAVIS_346_PRODUCT_ID, DAVIS_346_NAME);
}

std::vector<device::DeviceInfo> DvXplorerDiscoverer::getDevices() const
{
    return listCameras(DVX_PLORER_PRODUCT_ID, DVX_PLORER_NAME);
}

} // namespace camera::inivation
