#include "emulation/PluggedCamera.hpp"

#include <limits>
#include <stdexcept>

#include "emulation/EmulatedBus.hpp"

namespace emulation {

namespace {

std::unique_ptr<libcaer::events::EventPacketContainer> containerOf(std::shared_ptr<libcaer::events::EventPacket> packet)
{
    auto container = std::make_unique<libcaer::events::EventPacketContainer>();
    container->addEventPacket(std::move(packet));
    return container;
}

constexpr std::chrono::milliseconds waitOf(int timeoutMs)
{
    return std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

} // namespace

PluggedCamera::PluggedCamera(std::shared_ptr<EmulatedCamera> camera)
    : PluggedUsbDevice(camera, "no camera"), camera_(std::move(camera))
{
}

CameraModel PluggedCamera::model() const
{
    return camera_->model();
}

void PluggedCamera::plugIn()
{
    if (!camera_->plugged()) EmulatedBus::instance().plug(camera_);
}

void PluggedCamera::setInfo(const std::string& modelName, int logicVersion, int firmwareVersion, bool isMaster)
{
    auto identity = camera_->identity();
    identity.modelName = modelName;
    identity.logicVersion = inRange<std::int16_t>(logicVersion, INT16_MIN, INT16_MAX, "logic version");
    identity.firmwareVersion = inRange<std::int16_t>(firmwareVersion, INT16_MIN, INT16_MAX, "firmware version");
    identity.isMaster = isMaster;
    camera_->setIdentity(std::move(identity));
}

void PluggedCamera::emitEvents(const std::vector<camera::event::DvsEvent>& events)
{
    std::vector<libcaer::events::PolarityEvent> words(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        // The data word has 15 bits per coordinate and the timestamp 32: nothing wraps.
        const auto x = inRange<std::uint32_t>(e.x, 0, 0x7FFF, "event x");
        const auto y = inRange<std::uint32_t>(e.y, 0, 0x7FFF, "event y");
        words[i].data = (x << 17) | (y << 2) | (e.polarity ? 2u : 0u) | 1u;
        words[i].timestamp = inRange<std::int32_t>(e.timestamp, INT32_MIN, INT32_MAX, "event timestamp");
    }
    camera_->emit(containerOf(std::make_shared<libcaer::events::PolarityEventPacket>(std::move(words), 1, 0)));
}

void PluggedCamera::emitPolarityBytes(const std::vector<std::uint8_t>& bytes)
{
    camera_->emit(containerOf(libcaer::events::PolarityEventPacket::fromBytes(bytes)));
}

void PluggedCamera::emitPackets(const std::vector<int>& eventTypes, int eventsEach)
{
    const auto n = inRange<std::int32_t>(eventsEach, 0, 1 << 20, "events per packet");
    auto container = std::make_unique<libcaer::events::EventPacketContainer>();
    for (const int type : eventTypes) {
        const auto t = inRange<std::int16_t>(type, -1, INT16_MAX, "event type");
        if (t < 0) {
            container->addEventPacket(nullptr);
        } else if (t == libcaer::events::POLARITY_EVENT) {
            container->addEventPacket(std::make_shared<libcaer::events::PolarityEventPacket>(
                std::vector<libcaer::events::PolarityEvent>(static_cast<std::size_t>(n)), 1, 0));
        } else {
            container->addEventPacket(std::make_shared<libcaer::events::EventPacket>(t, 1, 8, n, n, 0));
        }
    }
    camera_->emit(std::move(container));
}

void PluggedCamera::startGenerator(double eventsPerSecond, int eventsPerContainer)
{
    camera_->startGenerator(eventsPerSecond,
                            inRange<std::size_t>(eventsPerContainer, 1, 1 << 20, "events per container"));
}

void PluggedCamera::stopGenerator()
{
    camera_->stopGenerator();
}

void PluggedCamera::setFault(CameraStep step, int skip, int count)
{
    camera_->setFault(step, inRange<unsigned>(skip, 0, std::numeric_limits<int>::max(), "skip"),
                      inRange<int>(count, -1, std::numeric_limits<int>::max(), "fault count"));
}

void PluggedCamera::clearFaults()
{
    camera_->clearFaults();
}

std::int64_t PluggedCamera::configValue(int moduleAddress, int parameterAddress) const
{
    const auto value = camera_->configValue(inRange<std::int8_t>(moduleAddress, INT8_MIN, INT8_MAX, "module address"),
                                            inRange<std::uint8_t>(parameterAddress, 0, 255, "parameter address"));
    return value ? static_cast<std::int64_t>(*value) : -1;
}

bool PluggedCamera::isOpen() const
{
    return camera_->isOpen();
}

int PluggedCamera::openedId() const
{
    const auto id = camera_->openedId();
    return id ? static_cast<int>(*id) : -1;
}

bool PluggedCamera::isAcquiring() const
{
    return camera_->isAcquiring();
}

std::uint64_t PluggedCamera::containersDelivered() const
{
    return camera_->containersDelivered();
}

std::uint64_t PluggedCamera::eventsDelivered() const
{
    return camera_->eventsDelivered();
}

std::uint64_t PluggedCamera::dataStarts() const
{
    return camera_->dataStarts();
}

std::uint64_t PluggedCamera::dataStops() const
{
    return camera_->dataStops();
}

std::uint64_t PluggedCamera::shutdownCalls() const
{
    return camera_->shutdownCalls();
}

bool PluggedCamera::awaitEventsDelivered(std::uint64_t n, int timeoutMs) const
{
    return camera_->awaitEventsDelivered(n, waitOf(timeoutMs));
}

bool PluggedCamera::awaitDataStops(std::uint64_t n, int timeoutMs) const
{
    return camera_->awaitDataStops(n, waitOf(timeoutMs));
}

bool PluggedCamera::awaitShutdownCalls(std::uint64_t n, int timeoutMs) const
{
    return camera_->awaitShutdownCalls(n, waitOf(timeoutMs));
}

bool PluggedCamera::awaitStopping(int timeoutMs) const
{
    return camera_->awaitStopping(waitOf(timeoutMs));
}

PluggedCamera plugCamera(CameraModel model, const std::string& serialNumber)
{
    installEmulatedCameraBackend();
    auto camera = std::make_shared<EmulatedCamera>(model, serialNumber);
    EmulatedBus::instance().plug(camera);
    return PluggedCamera(std::move(camera));
}

} // namespace emulation
