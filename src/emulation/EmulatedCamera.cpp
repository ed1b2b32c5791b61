/*
 * Answers the camera library's calls from memory: an identity record, a map of configuration
 * values and containers of events. The configuration calls and dataGet first play their failure
 * switch under lock_, which also guards identity_ and config_. Events reach the host by two ways
 * that meet in the base class's ready queue: emit scripts finished containers, while generate
 * builds them on the acquisition thread; dataGet takes the oldest. The destructor has to stop that
 * thread, because it calls this class's generate.
 */
#include "emulation/EmulatedCamera.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "caer/CaerBias.hpp"
#include "caer/CaerDevices.hpp"
#include "emulation/EmulatedBus.hpp"

namespace emulation {

namespace {

constexpr LibraryDeviceNames CameraNames{"emulation::EmulatedCamera", "emulated camera", "event rate",
                                         "events per second", "events per container"};

CameraIdentity defaultIdentity(CameraModel model)
{
    // The values after the name follow the member order of CameraIdentity: width, height, logic
    // version, firmware version, master. Swapping the two versions would still compile.
    switch (model) {
    case CameraModel::davis240: return {"DAVIS240C", 240, 180, 18, 4, true};
    case CameraModel::davis346: return {"DAVIS346", 346, 260, 18, 4, true};
    case CameraModel::dvxplorer: return {"DVXplorer", 640, 480, 19, 5, true};
    }
    throw std::invalid_argument("unknown camera model");
}

// Null packets are skipped and packets of other types add nothing, so a container with 5 polarity
// events and 2 of another type counts as 5.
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

EmulatedCamera::EmulatedCamera(CameraModel model, std::string serialNumber)
    : SteppedLibraryDevice(usb::VendorId(InivationVendorId), usb::ProductId(productIdOf(model)),
                           std::move(serialNumber), CameraNames),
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

// A running generator picks up a new sensor size with its next container, since generate reads the
// identity afresh each time.
void EmulatedCamera::setIdentity(CameraIdentity identity)
{
    std::lock_guard lock(lock_);
    identity_ = std::move(identity);
}

void EmulatedCamera::emit(std::unique_ptr<Container> container)
{
    if (!container) throw std::invalid_argument("no container to emit");
    // Counted before locking: the container still belongs to this call alone, and the acquisition
    // need not wait for the count. It is this number that eventsDelivered later grows by.
    const auto events = polarityEvents(*container);
    std::lock_guard lock(lock_);
    script(std::move(container), events);
}

// Unlike configGet, this tells a parameter that was never set (no value) from one set to 0, and
// plays no failure switch.
std::optional<std::uint32_t> EmulatedCamera::configValue(std::int8_t moduleAddress,
                                                         std::uint8_t parameterAddress) const
{
    std::lock_guard lock(lock_);
    const auto found = config_.find({moduleAddress, parameterAddress});
    if (found == config_.end()) return std::nullopt;
    return found->second;
}

caer::CameraInfo EmulatedCamera::info(std::uint16_t deviceId) const
{
    std::lock_guard lock(lock_);
    auto info = placeInfo(deviceId);
    // The string shows the whole bus number, while the record's own field keeps only its low 8
    // bits: on bus 256 the string says 256 and the field 0.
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
    // The failure switch is asked first, so a call on an unplugged camera still counts towards its
    // skipped and failing calls.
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
    // Any address pair is accepted and stored without a check against the model.
    config_[{moduleAddress, parameterAddress}] = value;
    changed_.notify_all();
    return true;
}

bool EmulatedCamera::configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value)
{
    std::lock_guard lock(lock_);
    if (failing(CameraStep::configGet) || !plugged()) return false;
    const auto found = config_.find({moduleAddress, parameterAddress});
    // A parameter never set reads as 0 and still succeeds. On failure the caller's value is left
    // untouched.
    value = found == config_.end() ? 0 : found->second;
    return true;
}

std::unique_ptr<EmulatedCamera::Container> EmulatedCamera::dataGet()
{
    std::unique_lock lock(lock_);
    // A failure throws, because a null result already means that no container is ready.
    if (failing(CameraStep::dataGet)) throw std::runtime_error("Failed to get data.");
    const auto blocking = config_.find({CAER_HOST_CONFIG_DATAEXCHANGE, CAER_HOST_CONFIG_DATAEXCHANGE_BLOCKING});
    // Without the blocking option the get returns at once. With it, the wait lasts at most
    // BlockingWait and may still end with nothing ready.
    if (blocking != config_.end() && blocking->second != 0) awaitReady(lock, BlockingWait);
    auto next = takeReady();
    return next ? deliver(std::move(*next)) : nullptr;
}

// The container must hold exactly the number of events asked for: the acquisition counts that
// number as delivered without looking inside.
std::unique_ptr<EmulatedCamera::Container> EmulatedCamera::generate(std::size_t events, double rate, Sweep& sweep)
{
    // Whole microseconds between events, rounded down and kept from 1 to 1000000: 100000 events
    // per second give 10, 300000 give 3, and anything above 1000000 gives 1.
    const auto step = static_cast<std::uint32_t>(rate > 0 ? std::clamp(1e6 / rate, 1.0, 1e6) : 1.0);
    std::uint32_t width = 1, height = 1;
    {
        // Sensor coordinates fit the data word's 15 bits.
        std::lock_guard lock(lock_);
        // The lower bound of 1 keeps the remainders and the division below from dividing by zero
        // when an identity has no size.
        width = static_cast<std::uint32_t>(std::clamp<int>(identity_.dvsSizeX, 1, 0x7FFF));
        height = static_cast<std::uint32_t>(std::clamp<int>(identity_.dvsSizeY, 1, 0x7FFF));
    }
    std::uint32_t timestamp = sweep.timestamp;
    std::vector<libcaer::events::PolarityEvent> out(events);
    // The position is a pixel's index counted row by row: at width 346, position 350 is x 4, y 1.
    // The remainders keep it on the sensor even if the size changed since the last container.
    std::uint32_t x = sweep.position % width;
    std::uint32_t y = (sweep.position / width) % height;
    for (auto& e : out) {
        const std::uint32_t polarity = (x ^ y) & 1u;
        // Bit 0 marks the event valid, bit 1 is the polarity, y starts at bit 2 and x at bit 17.
        // Pixel x 3, y 2 has polarity 1 and gives 393216 + 8 + 2 + 1 = 393227.
        e.data = (x << 17) | (y << 2) | (polarity << 1) | 1u;
        e.timestamp = static_cast<std::int32_t>(timestamp);
        timestamp += step;
        if (++x == width) {
            x = 0;
            if (++y == height) y = 0;
        }
    }
    // Stored for the next container, which goes on at the following pixel and timestamp instead of
    // starting over.
    sweep.position = y * width + x;
    sweep.timestamp = timestamp;
    auto container = std::make_unique<Container>();
    container->addEventPacket(std::make_shared<libcaer::events::PolarityEventPacket>(std::move(out), 1, 0));
    return container;
}

} // namespace emulation
