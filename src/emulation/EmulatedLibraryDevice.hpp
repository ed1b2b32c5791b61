#pragma once
// An emulated device that speaks only through the camera library (the iniVation
// cameras, a family's board that speaks it): on the emulated USB bus under its ids,
// opened by one host at a time through the library's emulated back end, with an
// acquisition thread of its own. That thread hands the host containers, scripted or
// generated at a rate, holding at most ReadyCapacity ready; it tells the host of each
// through the library's data notification and, like the library's, calls the shutdown
// callback once when the device leaves the bus while it acquires. Each device answers
// the library's configuration calls and gets in its own way and plays a failure switch
// per step of its own Step enumeration.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "caer/CameraBackend.hpp"
#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/LibraryDevice.hpp"
#include "emulation/StepFaults.hpp"

namespace emulation {

// The library steps the shared acquisition plays a failure switch at.
enum class LibraryStep : std::uint8_t { open, dataStart, dataStop };

// How a device's log lines and refusals name it and what it sends.
struct LibraryDeviceNames {
    const char* logName;      // the class the acquisition's log lines are filed under
    const char* noun;         // what those lines call the device
    const char* rate;         // what the generator's rate is
    const char* rateUnit;     // and its unit
    const char* perContainer; // what the generator's container size is
};

template <class Interface>
class LibraryHandle;

class EmulatedLibraryDevice : public EmulatedUsbDevice, public LibraryDevice {
public:
    using Container = libcaer::events::EventPacketContainer;
    using Clock = std::chrono::steady_clock;

    // Containers the acquisition holds ready for the host; it waits for room beyond that.
    static constexpr std::size_t ReadyCapacity = 16;

    // Generated containers of perContainer events at that rate (0 per second: as fast as
    // the host takes them), until stopped; each device says what it generates. Once
    // stopGenerator returns, the host has been told of every container generated.
    void startGenerator(double eventsPerSecond, std::size_t perContainer);
    void stopGenerator();

    // What a host did, for tests.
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
    // Wait until a host's stop of the acquisition is under way; false when the time-out passes first.
    bool awaitStopping(std::chrono::milliseconds timeout) const;

    // Null when the device cannot be opened now: unplugged, already open, or a failure switch.
    std::unique_ptr<caer::CameraHandle> openLibraryHandle(const std::shared_ptr<EmulatedUsbDevice>& self,
                                                          std::uint16_t deviceId) final;
    caer::CameraInfo discoveryInfo() const final { return info(0); }

protected:
    struct Ready {
        std::unique_ptr<Container> container;
        std::uint64_t events = 0;
    };
    // Where a generator stands in its acquisition; both start at 0 with each data start.
    struct Sweep {
        std::uint32_t position = 0;
        std::uint32_t timestamp = 0;
    };

    EmulatedLibraryDevice(usb::VendorId vendor, usb::ProductId product, std::string serialNumber,
                          const LibraryDeviceNames& names);
    // A device stops its acquisition in its own destructor (dataStop(false)): the
    // acquisition thread calls into it.
    ~EmulatedLibraryDevice() override;

    // The library's calls the device answers itself. info locks; the rest are called unlocked.
    virtual caer::CameraInfo info(std::uint16_t deviceId) const = 0;
    // The information record's id, serial number and place, for info to fill in.
    caer::CameraInfo placeInfo(std::uint16_t deviceId) const;
    virtual bool sendDefaultConfig() = 0;
    virtual bool configSet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t value) = 0;
    virtual bool configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value) = 0;
    virtual std::unique_ptr<Container> dataGet() = 0;
    // Whether this call of the step fails; under lock_.
    virtual bool failing(LibraryStep step) = 0;
    // The next generated container of `events` events at `rate` per second (0:
    // unthrottled), on the acquisition thread without the lock; it moves the sweep on.
    virtual std::unique_ptr<Container> generate(std::size_t events, double rate, Sweep& sweep) = 0;
    // What the library holds of the opened device; a family's handle adds its own calls.
    virtual std::unique_ptr<caer::CameraHandle> newHandle(std::shared_ptr<EmulatedLibraryDevice> self,
                                                          std::uint16_t deviceId);

    // The device speaks only through the camera library: USB requests stall.
    int handleControlWrite(const usb::USBSetupPacket&, std::span<const std::uint8_t>, const TransferScope&) override
    {
        return usb::TransferFailed;
    }
    int handleControlRead(const usb::USBSetupPacket&, std::span<std::uint8_t>, const TransferScope&) override
    {
        return usb::TransferFailed;
    }
    // Called when the device leaves the bus: the acquisition thread notices.
    void wakeTransfers() override;

    // Under lock_: the container goes to the host after those scripted before it, while
    // the acquisition runs (those scripted before it starts wait for it).
    void script(std::unique_ptr<Container> container, std::uint64_t events);
    // Under lock_: waits up to `wait` while the acquisition runs with nothing ready.
    void awaitReady(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait);
    // Under lock_: the oldest ready container, taken off, if any.
    std::optional<Ready> takeReady();
    // Under lock_: the container as the host gets it, counted.
    std::unique_ptr<Container> deliver(Ready ready);
    bool dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown, void* argument);
    // obeyFault: a host's stop plays the failure switch; the device's own teardown does not.
    bool dataStop(bool obeyFault);

    // Guards the device's own state as well as the acquisition's.
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;

private:
    template <class Interface>
    friend class LibraryHandle;

    void close();
    void acquisitionLoop();
    void acquire();
    // Hands the host's notification a ready container; the lock is let go meanwhile.
    void tellReady(std::unique_lock<std::mutex>& lock);
    // Under lock_: the container being generated is ready or given up.
    void doneGenerating();
    bool awaitCount(const std::uint64_t& counter, std::uint64_t n, std::chrono::milliseconds timeout) const;

    const LibraryDeviceNames names_;
    bool open_ = false;
    std::optional<std::uint16_t> openedId_;

    // The acquisition.
    bool acquiring_ = false;
    bool stopRequested_ = false;
    std::thread acquisition_;
    // The acquisition thread's id, kept apart: a stop moves the thread object out while
    // that thread may still call in (a host's notification).
    std::thread::id acquisitionId_;
    caer::ShutdownNotify shutdown_ = nullptr;
    caer::DataNotify notify_ = nullptr;
    void* notifyArgument_ = nullptr;
    void* shutdownArgument_ = nullptr;
    std::deque<Ready> ready_;

    // The event source.
    std::deque<Ready> script_;
    bool generating_ = false;
    // A generated container is on its way to the host (made, then told of).
    bool generatingOne_ = false;
    double rate_ = 0;
    std::size_t perContainer_ = 0;
    Clock::time_point nextDue_{};

    std::uint64_t containersDelivered_ = 0;
    std::uint64_t eventsDelivered_ = 0;
    std::uint64_t dataStarts_ = 0;
    std::uint64_t dataStops_ = 0;
    std::uint64_t shutdownCalls_ = 0;
};

// A device of that Step enumeration, which names at least open, dataStart and
// dataStop: a failure switch per step.
template <class Step>
class SteppedLibraryDevice : public EmulatedLibraryDevice {
public:
    // The first `skip` calls of the step pass; then `count` fail (-1: every one).
    void setFault(Step step, unsigned skip, int count)
    {
        std::lock_guard lock(lock_);
        faults_.set(step, skip, count);
    }
    void clearFaults()
    {
        std::lock_guard lock(lock_);
        faults_.clear();
    }

protected:
    using EmulatedLibraryDevice::EmulatedLibraryDevice;

    bool failing(Step step) { return faults_.failing(step); } // under lock_
    bool failing(LibraryStep step) final
    {
        switch (step) {
        case LibraryStep::open: return failing(Step::open);
        case LibraryStep::dataStart: return failing(Step::dataStart);
        case LibraryStep::dataStop: return failing(Step::dataStop);
        }
        return false;
    }

private:
    StepFaults<Step> faults_;
};

// What the camera library holds of an opened device: its calls, passed on. Interface
// is caer::CameraHandle or a family's extension of it, whose calls a subclass adds.
template <class Interface = caer::CameraHandle>
class LibraryHandle : public Interface {
public:
    LibraryHandle(std::shared_ptr<EmulatedLibraryDevice> device, std::uint16_t deviceId)
        : device_(std::move(device)), deviceId_(deviceId)
    {
    }
    ~LibraryHandle() override { close(); }
    void close() final
    {
        if (closed_) return;
        closed_ = true;
        device_->close();
    }

    caer::CameraInfo info() const final { return device_->info(deviceId_); }
    bool sendDefaultConfig() final { return device_->sendDefaultConfig(); }
    bool configSet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t value) final
    {
        return device_->configSet(moduleAddress, parameterAddress, value);
    }
    bool configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value) final
    {
        return device_->configGet(moduleAddress, parameterAddress, value);
    }
    bool dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown,
                   void* argument) final
    {
        return device_->dataStart(notify, notifyArgument, shutdown, argument);
    }
    bool dataStop() final { return device_->dataStop(true); }
    std::unique_ptr<EmulatedLibraryDevice::Container> dataGet() final { return device_->dataGet(); }

private:
    std::shared_ptr<EmulatedLibraryDevice> device_;
    std::uint16_t deviceId_;
    bool closed_ = false;
};

} // namespace emulation
