#include "emulation/EmulatedCamera.hpp"

#include "kestrum/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "caer/CaerBias.hpp"
#include "caer/CaerDevices.hpp"
#include "emulation/EmulatedBus.hpp"

namespace emulation {

namespace {

CameraIdentity defaultIdentity(CameraModel model)
{
    switch (model) {
    case CameraModel::davis240: return {"DAVIS240C", 240, 180, 18, 4, true};
    case CameraModel::davis346: return {"DAVIS346", 346, 260, 18, 4, true};
    case CameraModel::dvxplorer: return {"DVXplorer", 640, 480, 19, 5, true};
    }
    throw std::invalid_argument("unknown camera model");
}

std::uint64_t polarityEvents(const libcaer::events::EventPacketContainer& container)
{
    std::uint64_t n = 0;
    for (const auto& packet : container) {
        if (packet && packet->getEventType() == libcaer::events::POLARITY_EVENT)
            n += static_cast<std::uint64_t>(packet->getEventNumber());
    }
    return n;
}

std::uint32_t biasValue(std::uint8_t coarse, std::uint8_t fine)
{
    caer_bias_coarsefine bias;
    bias.coarseValue = coarse;
    bias.fineValue = fine;
    bias.enabled = true;
    bias.typeNormal = true;
    bias.currentLevelNormal = true;
    return caerBiasCoarseFineGenerate(bias);
}

} // namespace

std::uint16_t productIdOf(CameraModel model)
{
    switch (model) {
    case CameraModel::davis240: return 0x841B;
    case CameraModel::davis346: return 0x841A;
    case CameraModel::dvxplorer: return 0x8419;
    }
    throw std::invalid_argument("unknown camera model");
}

// What the camera library holds of an opened emulated camera.
class EmulatedCamera::Handle final : public caer::CameraHandle {
public:
    Handle(std::shared_ptr<EmulatedCamera> camera, std::uint16_t deviceId)
        : camera_(std::move(camera)), deviceId_(deviceId)
    {
    }
    ~Handle() override { close(); }
    void close() override
    {
        if (closed_) return;
        closed_ = true;
        camera_->close();
    }

    caer::CameraInfo info() const override { return camera_->info(deviceId_); }
    bool sendDefaultConfig() override { return camera_->sendDefaultConfig(); }
    bool configSet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t value) override
    {
        return camera_->configSet(moduleAddress, parameterAddress, value);
    }
    bool configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value) override
    {
        return camera_->configGet(moduleAddress, parameterAddress, value);
    }
    bool dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown,
                   void* argument) override
    {
        return camera_->dataStart(notify, notifyArgument, shutdown, argument);
    }
    bool dataStop() override { return camera_->dataStop(true); }
    std::unique_ptr<libcaer::events::EventPacketContainer> dataGet() override { return camera_->dataGet(); }

private:
    std::shared_ptr<EmulatedCamera> camera_;
    std::uint16_t deviceId_;
    bool closed_ = false;
};

EmulatedCamera::EmulatedCamera(CameraModel model, std::string serialNumber)
    : EmulatedUsbDevice(usb::VendorId(InivationVendorId), usb::ProductId(productIdOf(model)), std::move(serialNumber)),
      model_(model), identity_(defaultIdentity(model))
{
}

EmulatedCamera::~EmulatedCamera()
{
    // Handles hold the camera: none is left, so no acquisition runs. Should one still
    // run, it ends here rather than outlive its camera.
    dataStop(false);
}

std::uint16_t EmulatedCamera::deviceType() const
{
    return model_ == CameraModel::dvxplorer ? CAER_DEVICE_DVXPLORER : CAER_DEVICE_DAVIS;
}

CameraIdentity EmulatedCamera::identity() const
{
    std::lock_guard lock(lock_);
    return identity_;
}

void EmulatedCamera::setIdentity(CameraIdentity identity)
{
    std::lock_guard lock(lock_);
    identity_ = std::move(identity);
}

void EmulatedCamera::emit(std::unique_ptr<Container> container)
{
    if (!container) throw std::invalid_argument("no container to emit");
    const auto events = polarityEvents(*container);
    std::lock_guard lock(lock_);
    script_.push_back({std::move(container), events});
    changed_.notify_all();
}

void EmulatedCamera::startGenerator(double eventsPerSecond, std::size_t eventsPerContainer)
{
    if (!(eventsPerSecond >= 0) || eventsPerSecond > 1e10)
        throw std::invalid_argument("event rate must be between 0 (unthrottled) and 1e10 events per second");
    if (eventsPerContainer < 1 || eventsPerContainer > (1u << 20))
        throw std::invalid_argument("events per container must be between 1 and 1048576");
    std::lock_guard lock(lock_);
    generating_ = true;
    rate_ = eventsPerSecond;
    perContainer_ = eventsPerContainer;
    nextDue_ = Clock::now();
    changed_.notify_all();
}

void EmulatedCamera::stopGenerator()
{
    std::lock_guard lock(lock_);
    generating_ = false;
    changed_.notify_all();
}

void EmulatedCamera::setFault(CameraStep step, unsigned skip, int count)
{
    std::lock_guard lock(lock_);
    faults_.set(step, skip, count);
}

void EmulatedCamera::clearFaults()
{
    std::lock_guard lock(lock_);
    faults_.clear();
}


std::optional<std::uint32_t> EmulatedCamera::configValue(std::int8_t moduleAddress,
                                                         std::uint8_t parameterAddress) const
{
    std::lock_guard lock(lock_);
    const auto found = config_.find({moduleAddress, parameterAddress});
    if (found == config_.end()) return std::nullopt;
    return found->second;
}

bool EmulatedCamera::isOpen() const
{
    std::lock_guard lock(lock_);
    return open_;
}

std::optional<std::uint16_t> EmulatedCamera::openedId() const
{
    std::lock_guard lock(lock_);
    return openedId_;
}

bool EmulatedCamera::isAcquiring() const
{
    std::lock_guard lock(lock_);
    return acquiring_;
}

std::uint64_t EmulatedCamera::containersDelivered() const
{
    std::lock_guard lock(lock_);
    return containersDelivered_;
}

std::uint64_t EmulatedCamera::eventsDelivered() const
{
    std::lock_guard lock(lock_);
    return eventsDelivered_;
}

std::uint64_t EmulatedCamera::dataStarts() const
{
    std::lock_guard lock(lock_);
    return dataStarts_;
}

std::uint64_t EmulatedCamera::dataStops() const
{
    std::lock_guard lock(lock_);
    return dataStops_;
}

std::uint64_t EmulatedCamera::shutdownCalls() const
{
    std::lock_guard lock(lock_);
    return shutdownCalls_;
}

bool EmulatedCamera::awaitCount(const std::uint64_t& counter, std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return counter >= n; });
}

bool EmulatedCamera::awaitEventsDelivered(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCount(eventsDelivered_, n, timeout);
}

bool EmulatedCamera::awaitDataStops(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCount(dataStops_, n, timeout);
}

bool EmulatedCamera::awaitShutdownCalls(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCount(shutdownCalls_, n, timeout);
}

std::unique_ptr<caer::CameraHandle> EmulatedCamera::openHandle(const std::shared_ptr<EmulatedCamera>& camera,
                                                               std::uint16_t deviceId)
{
    {
        std::lock_guard lock(camera->lock_);
        if (camera->failing(CameraStep::open)) return nullptr;
    }
    // The library claims the camera's interface: one host at a time.
    if (!camera->claim()) return nullptr;
    {
        std::lock_guard lock(camera->lock_);
        camera->open_ = true;
        camera->openedId_ = deviceId;
        camera->changed_.notify_all();
    }
    return std::make_unique<Handle>(camera, deviceId);
}

caer::CameraInfo EmulatedCamera::info(std::uint16_t deviceId) const
{
    std::lock_guard lock(lock_);
    caer::CameraInfo info;
    info.deviceID = static_cast<std::int16_t>(deviceId);
    info.deviceSerialNumber = serialNumber();
    info.deviceUSBBusNumber = static_cast<std::uint8_t>(busNumber() & 0xFF);
    info.deviceUSBDeviceAddress = static_cast<std::uint8_t>(deviceAddress() & 0xFF);
    info.deviceString = identity_.modelName + " ID-" + std::to_string(deviceId) + " SN-" + serialNumber() + " [" +
                        std::to_string(busNumber()) + ":" + std::to_string(deviceAddress()) + "]";
    info.firmwareVersion = identity_.firmwareVersion;
    info.logicVersion = identity_.logicVersion;
    info.deviceIsMaster = identity_.isMaster;
    info.dvsSizeX = identity_.dvsSizeX;
    info.dvsSizeY = identity_.dvsSizeY;
    return info;
}

bool EmulatedCamera::sendDefaultConfig()
{
    std::lock_guard lock(lock_);
    if (failing(CameraStep::sendDefaultConfig) || !plugged()) return false;
    // The camera's own modules return to their defaults; the host's options stay.
    std::erase_if(config_, [](const auto& entry) { return entry.first.first >= 0; });
    if (model_ != CameraModel::dvxplorer) {
        config_[{DAVIS_CONFIG_BIAS, 8}] = biasValue(3, 57);
        config_[{DAVIS_CONFIG_BIAS, 9}] = biasValue(1, 33);
    }
    return true;
}

bool EmulatedCamera::configSet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t value)
{
    std::lock_guard lock(lock_);
    if (failing(CameraStep::configSet) || !plugged()) return false;
    config_[{moduleAddress, parameterAddress}] = value;
    changed_.notify_all();
    return true;
}

bool EmulatedCamera::configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value)
{
    std::lock_guard lock(lock_);
    if (failing(CameraStep::configGet) || !plugged()) return false;
    const auto found = config_.find({moduleAddress, parameterAddress});
    value = found == config_.end() ? 0 : found->second;
    return true;
}

bool EmulatedCamera::dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown,
                               void* argument)
{
    std::lock_guard lock(lock_);
    if (failing(CameraStep::dataStart) || !plugged() || acquiring_) return false;
    acquiring_ = true;
    stopRequested_ = false;
    shutdown_ = shutdown;
    shutdownArgument_ = argument;
    notify_ = notify;
    notifyArgument_ = notifyArgument;
    ready_.clear();
    ++dataStarts_;
    acquisition_ = std::thread(&EmulatedCamera::acquisitionLoop, this);
    changed_.notify_all();
    return true;
}

bool EmulatedCamera::dataStop(bool obeyFault)
{
    std::thread acquisition;
    {
        std::lock_guard lock(lock_);
        if (obeyFault && failing(CameraStep::dataStop)) return false;
        if (!acquiring_ || stopRequested_) return true;
        stopRequested_ = true;
        acquisition = std::move(acquisition_);
        changed_.notify_all();
    }
    if (acquisition.joinable()) {
        // A shutdown callback that stops the acquisition runs on that thread itself.
        if (acquisition.get_id() == std::this_thread::get_id()) acquisition.detach();
        else acquisition.join();
    }
    std::lock_guard lock(lock_);
    acquiring_ = false;
    stopRequested_ = false;
    ready_.clear();
    ++dataStops_;
    changed_.notify_all();
    return true;
}

std::unique_ptr<EmulatedCamera::Container> EmulatedCamera::dataGet()
{
    std::unique_lock lock(lock_);
    if (failing(CameraStep::dataGet)) throw std::runtime_error("Failed to get data.");
    if (!acquiring_) return nullptr;
    const auto blocking = config_.find({CAER_HOST_CONFIG_DATAEXCHANGE, CAER_HOST_CONFIG_DATAEXCHANGE_BLOCKING});
    if (blocking != config_.end() && blocking->second != 0)
        changed_.wait_for(lock, BlockingWait, [&] { return !ready_.empty() || !acquiring_; });
    if (ready_.empty()) return nullptr;
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    ++containersDelivered_;
    eventsDelivered_ += next.events;
    changed_.notify_all();
    return std::move(next.container);
}

void EmulatedCamera::close()
{
    dataStop(false);
    release();
    std::lock_guard lock(lock_);
    open_ = false;
    changed_.notify_all();
}

void EmulatedCamera::wakeTransfers()
{
    std::lock_guard lock(lock_);
    changed_.notify_all();
}

std::unique_ptr<EmulatedCamera::Container> EmulatedCamera::generate(std::size_t events, Sweep& sweep,
                                                                    std::int32_t step)
{
    const std::uint32_t width = sweep.width;
    const std::uint32_t height = sweep.height;
    std::int32_t timestamp = sweep.timestamp;
    std::vector<libcaer::events::PolarityEvent> out(events);
    std::uint32_t x = sweep.position % width;
    std::uint32_t y = (sweep.position / width) % height;
    for (auto& e : out) {
        const std::uint32_t polarity = (x ^ y) & 1u;
        e.data = (x << 17) | (y << 2) | (polarity << 1) | 1u;
        e.timestamp = timestamp;
        timestamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(timestamp) + static_cast<std::uint32_t>(step));
        if (++x == width) {
            x = 0;
            if (++y == height) y = 0;
        }
    }
    sweep.position = y * width + x;
    sweep.timestamp = timestamp;
    auto container = std::make_unique<Container>();
    container->addEventPacket(std::make_shared<libcaer::events::PolarityEventPacket>(std::move(out), 1, 0));
    return container;
}

void EmulatedCamera::acquisitionLoop()
{
    try {
        acquire();
    } catch (const std::exception& e) {
        // Like the library's own thread, it ends; the host's gets find nothing more.
        kestrum::classLogger("emulation::EmulatedCamera")
            .error("emulated camera %s: acquisition ended: %s", serialNumber().c_str(), e.what());
    }
}

void EmulatedCamera::tellReady(std::unique_lock<std::mutex>& lock)
{
    const auto notify = notify_;
    if (notify == nullptr) return;
    void* const argument = notifyArgument_;
    lock.unlock();
    notify(argument);
    lock.lock();
}

void EmulatedCamera::acquire()
{
    Sweep sweep;
    std::unique_lock lock(lock_);
    for (;;) {
        if (stopRequested_) return;
        if (!plugged()) {
            // Gone from the bus: the library tells its user once, from this thread, and
            // acquires nothing more.
            const auto shutdown = shutdown_;
            void* const argument = shutdownArgument_;
            lock.unlock();
            if (shutdown) shutdown(argument);
            lock.lock();
            ++shutdownCalls_;
            changed_.notify_all();
            return;
        }
        const bool room = ready_.size() < ReadyCapacity;
        if (room && !script_.empty()) {
            ready_.push_back(std::move(script_.front()));
            script_.pop_front();
            changed_.notify_all();
            tellReady(lock);
            continue;
        }
        if (room && generating_) {
            const auto now = Clock::now();
            if (rate_ > 0 && now < nextDue_) {
                changed_.wait_until(lock, nextDue_);
                continue;
            }
            const std::size_t events = perContainer_;
            const auto step = static_cast<std::int32_t>(rate_ > 0 ? std::clamp(1e6 / rate_, 1.0, 1e6) : 1.0);
            if (rate_ > 0) {
                const auto period = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(events) / rate_));
                // A host that fell behind gets no burst of catching up.
                nextDue_ = std::max(nextDue_ + period, now - period);
            }
            // Sensor coordinates fit the data word's 15 bits.
            sweep.width = static_cast<std::uint32_t>(std::clamp<int>(identity_.dvsSizeX, 1, 0x7FFF));
            sweep.height = static_cast<std::uint32_t>(std::clamp<int>(identity_.dvsSizeY, 1, 0x7FFF));
            lock.unlock();
            auto container = generate(events, sweep, step);
            lock.lock();
            if (stopRequested_) return;
            ready_.push_back({std::move(container), events});
            changed_.notify_all();
            tellReady(lock);
            continue;
        }
        changed_.wait(lock);
    }
}

} // namespace emulation
