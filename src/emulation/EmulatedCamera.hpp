#pragma once
// An emulated iniVation camera: on the emulated USB bus under its vendor and product
// id (so that the cameras' discoverers find it), and behind the camera library's back
// end (so that the camera drivers open, configure and read it). It holds an
// information record, a configuration, an event source (scripted containers, or a
// generator at a given rate or as fast as the host takes them), a failure switch per
// library step, and an acquisition thread of its own that, like the library's, calls
// the shutdown callback when the camera leaves the bus while it acquires.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "caer/CameraBackend.hpp"
#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/LibraryDevice.hpp"
#include "emulation/StepFaults.hpp"

namespace emulation {

enum class CameraModel : std::uint8_t { davis240 = 0, davis346 = 1, dvxplorer = 2 };

// The library steps a failure switch can hit.
enum class CameraStep : std::uint8_t {
    open = 0,
    sendDefaultConfig = 1,
    configSet = 2,
    configGet = 3,
    dataStart = 4,
    dataStop = 5,
    dataGet = 6,
};

inline constexpr std::uint16_t InivationVendorId = 0x152A;
std::uint16_t productIdOf(CameraModel model);

// What the information record reports besides the place, serial number and id.
struct CameraIdentity {
    std::string modelName;
    std::int16_t dvsSizeX = 0;
    std::int16_t dvsSizeY = 0;
    std::int16_t logicVersion = 0;
    std::int16_t firmwareVersion = 0;
    bool isMaster = true;
};

class EmulatedCamera final : public EmulatedUsbDevice, public LibraryDevice {
public:
    using Container = libcaer::events::EventPacketContainer;
    using Clock = std::chrono::steady_clock;

    // Containers the acquisition holds ready for the host; it waits for room beyond that.
    static constexpr std::size_t ReadyCapacity = 16;
    // The longest wait of one get with the blocking option.
    static constexpr std::chrono::milliseconds BlockingWait{10};

    EmulatedCamera(CameraModel model, std::string serialNumber);
    ~EmulatedCamera() override;

    CameraModel model() const { return model_; }
    // The library's device type of the model.
    std::uint16_t deviceType() const;

    CameraIdentity identity() const;
    void setIdentity(CameraIdentity identity);

    // The event source. Scripted containers go to the host in order while the
    // acquisition runs (those scripted before it starts wait for it).
    void emit(std::unique_ptr<Container> container);
    // Containers of eventsPerContainer polarity events at that rate; 0 events per
    // second: as fast as the host takes them. Pixels sweep the sensor row by row with
    // alternating polarity; timestamps count microseconds at the rate (1 per event
    // when unthrottled).
    void startGenerator(double eventsPerSecond, std::size_t eventsPerContainer);
    void stopGenerator();

    // The first `skip` calls of the step pass; then `count` fail (-1: every one).
    void setFault(CameraStep step, unsigned skip, int count);
    void clearFaults();

    // What a host did, for tests. The value a configuration parameter holds, if set.
    std::optional<std::uint32_t> configValue(std::int8_t moduleAddress, std::uint8_t parameterAddress) const;
    bool isOpen() const;
    // The id of the last open, if any.
    std::optional<std::uint16_t> openedId() const;
    bool isAcquiring() const;
    std::uint64_t containersDelivered() const;
    std::uint64_t eventsDelivered() const;
    std::uint64_t dataStarts() const;
    std::uint64_t dataStops() const;
    std::uint64_t shutdownCalls() const;
    // Wait until the count reaches n; false when the time-out passes first.
    bool awaitEventsDelivered(std::uint64_t n, std::chrono::milliseconds timeout) const;
    bool awaitDataStops(std::uint64_t n, std::chrono::milliseconds timeout) const;
    bool awaitShutdownCalls(std::uint64_t n, std::chrono::milliseconds timeout) const;

    // The back end's side: a handle on this camera with that id, or null when it
    // cannot be opened now (unplugged, already open, or a failure switch).
    static std::unique_ptr<caer::CameraHandle> openHandle(const std::shared_ptr<EmulatedCamera>& camera,
                                                          std::uint16_t deviceId);

    std::uint16_t libraryDeviceType() const override { return deviceType(); }
    std::unique_ptr<caer::CameraHandle> openLibraryHandle(const std::shared_ptr<EmulatedUsbDevice>& self,
                                                          std::uint16_t deviceId) override
    {
        return openHandle(std::static_pointer_cast<EmulatedCamera>(self), deviceId);
    }
    caer::CameraInfo discoveryInfo() const override { return info(0); }

protected:
    // The camera speaks only through the camera library: USB requests stall.
    int handleControlWrite(const usb::USBSetupPacket&, std::span<const std::uint8_t>, const TransferScope&) override
    {
        return usb::TransferFailed;
    }
    int handleControlRead(const usb::USBSetupPacket&, std::span<std::uint8_t>, const TransferScope&) override
    {
        return usb::TransferFailed;
    }
    // Called when the camera leaves the bus: the acquisition thread notices.
    void wakeTransfers() override;

private:
    class Handle;
    struct Ready {
        std::unique_ptr<Container> container;
        std::uint64_t events = 0;
    };

    bool failing(CameraStep step) { return faults_.failing(step); } // under lock_
    caer::CameraInfo info(std::uint16_t deviceId) const;
    bool sendDefaultConfig();
    bool configSet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t value);
    bool configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value);
    bool dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown, void* argument);
    bool dataStop(bool obeyFault);
    std::unique_ptr<Container> dataGet();
    void close();
    void acquisitionLoop();
    void acquire();
    // Hands the host's notification a ready container; the lock is let go meanwhile.
    void tellReady(std::unique_lock<std::mutex>& lock);
    struct Sweep {
        std::uint32_t width = 1;
        std::uint32_t height = 1;
        std::uint32_t position = 0;
        std::int32_t timestamp = 0;
    };
    static std::unique_ptr<Container> generate(std::size_t events, Sweep& sweep, std::int32_t step);
    bool awaitCount(const std::uint64_t& counter, std::uint64_t n, std::chrono::milliseconds timeout) const;

    const CameraModel model_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    CameraIdentity identity_;
    std::map<std::pair<std::int8_t, std::uint8_t>, std::uint32_t> config_;
    StepFaults<CameraStep> faults_;
    bool open_ = false;
    std::optional<std::uint16_t> openedId_;

    // The acquisition.
    bool acquiring_ = false;
    bool stopRequested_ = false;
    std::thread acquisition_;
    caer::ShutdownNotify shutdown_ = nullptr;
    caer::DataNotify notify_ = nullptr;
    void* notifyArgument_ = nullptr;
    void* shutdownArgument_ = nullptr;
    std::deque<Ready> ready_;

    // The event source.
    std::deque<Ready> script_;
    bool generating_ = false;
    double rate_ = 0;
    std::size_t perContainer_ = 0;
    Clock::time_point nextDue_{};

    std::uint64_t containersDelivered_ = 0;
    std::uint64_t eventsDelivered_ = 0;
    std::uint64_t dataStarts_ = 0;
    std::uint64_t dataStops_ = 0;
    std::uint64_t shutdownCalls_ = 0;
};

} // namespace emulation
