/*
 * Runs a library device's acquisition: a thread moves containers from a script or a generator into
 * a bounded ready queue, from which the host's gets take them. A host opens the device, starts the
 * data, gets containers, stops and closes; closing also stops an acquisition still running. The
 * mutex lock_ guards the shared state, and the acquisition thread, blocking gets and await methods
 * sleep on the one condition changed_, each testing its own predicate. Host callbacks and generate
 * run with the lock released, because they may need to take it themselves.
 */
#include "emulation/EmulatedLibraryDevice.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "process/Threads.hpp"
#include "kestrum/base/Log.hpp"

namespace emulation {

// Copying the names copies only their pointers, so the strings must outlive the device; literals
// do.
EmulatedLibraryDevice::EmulatedLibraryDevice(usb::VendorId vendor, usb::ProductId product, std::string serialNumber,
                                             const LibraryDeviceNames& names)
    : EmulatedUsbDevice(vendor, product, std::move(serialNumber)), names_(names)
{
}

// By now the derived class must have stopped the acquisition: destroying a std::thread that is
// still joinable terminates the process.
EmulatedLibraryDevice::~EmulatedLibraryDevice() = default;

// Takes no lock, so that info can call it while holding lock_, which is not recursive.
caer::CameraInfo EmulatedLibraryDevice::placeInfo(std::uint16_t deviceId) const
{
    caer::CameraInfo info;
    info.deviceID = static_cast<std::int16_t>(deviceId);
    info.deviceSerialNumber = serialNumber();
    info.deviceUSBBusNumber = static_cast<std::uint8_t>(busNumber() & 0xFF);
    info.deviceUSBDeviceAddress = static_cast<std::uint8_t>(deviceAddress() & 0xFF);
    return info;
}

std::unique_ptr<caer::CameraHandle> EmulatedLibraryDevice::newHandle(std::shared_ptr<EmulatedLibraryDevice> self,
                                                                     std::uint16_t deviceId)
{
    return std::make_unique<LibraryHandle<>>(std::move(self), deviceId);
}

std::unique_ptr<caer::CameraHandle> EmulatedLibraryDevice::openLibraryHandle(
    const std::shared_ptr<EmulatedUsbDevice>& self, std::uint16_t deviceId)
{
    {
        std::lock_guard lock(lock_);
        if (failing(LibraryStep::open)) return nullptr;
    }
    // The library claims the device's interface: one host at a time.
    if (!claim()) return nullptr;
    {
        std::lock_guard lock(lock_);
        open_ = true;
        // Kept after the device closes, so openedId still answers the last open.
        openedId_ = deviceId;
        changed_.notify_all();
    }
    return newHandle(std::static_pointer_cast<EmulatedLibraryDevice>(self), deviceId);
}

void EmulatedLibraryDevice::stopGenerator()
{
    std::unique_lock lock(lock_);
    // The notification also wakes an acquisition thread sleeping until its next container is due,
    // which then finds the generator off.
    generating_ = false;
    changed_.notify_all();
    // A container being made when the generator stops still goes to the host; once this
    // returns, the generator has delivered all it ever will. Not waited for on the
    // acquisition's own thread (a host's notification that stops it).
    if (acquisitionId_ != std::this_thread::get_id()) changed_.wait(lock, [this] { return !generatingOne_; });
}

bool EmulatedLibraryDevice::isOpen() const
{
    std::lock_guard lock(lock_);
    return open_;
}

std::optional<std::uint16_t> EmulatedLibraryDevice::openedId() const
{
    std::lock_guard lock(lock_);
    return openedId_;
}

bool EmulatedLibraryDevice::isAcquiring() const
{
    std::lock_guard lock(lock_);
    return acquiring_;
}

std::uint64_t EmulatedLibraryDevice::containersDelivered() const
{
    std::lock_guard lock(lock_);
    return containersDelivered_;
}

std::uint64_t EmulatedLibraryDevice::eventsDelivered() const
{
    std::lock_guard lock(lock_);
    return eventsDelivered_;
}

std::uint64_t EmulatedLibraryDevice::dataStarts() const
{
    std::lock_guard lock(lock_);
    return dataStarts_;
}

std::uint64_t EmulatedLibraryDevice::dataStops() const
{
    std::lock_guard lock(lock_);
    return dataStops_;
}

std::uint64_t EmulatedLibraryDevice::shutdownCalls() const
{
    std::lock_guard lock(lock_);
    return shutdownCalls_;
}

// The counter is taken by reference so that each wake-up reads its current value under lock_; a
// copy would never reach n. It must be a member whose changes notify changed_.
bool EmulatedLibraryDevice::awaitCount(const std::uint64_t& counter, std::uint64_t n,
                                       std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return counter >= n; });
}

bool EmulatedLibraryDevice::awaitEventsDelivered(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCount(eventsDelivered_, n, timeout);
}

bool EmulatedLibraryDevice::awaitDataStops(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCount(dataStops_, n, timeout);
}

bool EmulatedLibraryDevice::awaitShutdownCalls(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCount(shutdownCalls_, n, timeout);
}

bool EmulatedLibraryDevice::awaitStopping(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(lock_);
    // True only from a stop's request until that stop completes, so a stop already finished is not
    // seen here; awaitDataStops counts those.
    return changed_.wait_for(lock, timeout, [&] { return stopRequested_; });
}

void EmulatedLibraryDevice::script(std::unique_ptr<Container> container, std::uint64_t events)
{
    // The script has no size limit; ReadyCapacity bounds only what the acquisition has moved on to
    // the ready queue.
    script_.push_back({std::move(container), events});
    changed_.notify_all();
}

void EmulatedLibraryDevice::startGenerator(double eventsPerSecond, std::size_t perContainer)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(eventsPerSecond >= 0) || eventsPerSecond > 1e10)
        throw std::invalid_argument(std::string(names_.rate) + " must be between 0 (unthrottled) and 1e10 " +
                                    names_.rateUnit);
    if (perContainer < 1 || perContainer > (1u << 20))
        throw std::invalid_argument(std::string(names_.perContainer) + " must be between 1 and 1048576");
    std::lock_guard lock(lock_);
    generating_ = true;
    rate_ = eventsPerSecond;
    perContainer_ = perContainer;
    // Due at once: the first container does not wait a period. Calling this while generating
    // replaces the rate and size and restarts the pacing.
    nextDue_ = Clock::now();
    changed_.notify_all();
}

void EmulatedLibraryDevice::awaitReady(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait)
{
    // Leaves early when a container is ready or the acquisition has stopped. The caller cannot
    // tell these from a time-out and has to look with takeReady.
    if (acquiring_) changed_.wait_for(lock, wait, [&] { return !ready_.empty() || !acquiring_; });
}

std::optional<EmulatedLibraryDevice::Ready> EmulatedLibraryDevice::takeReady()
{
    if (ready_.empty()) return std::nullopt;
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    // Wakes an acquisition thread that was waiting for room, as when the queue goes from 16 to 15.
    changed_.notify_all();
    return next;
}

std::unique_ptr<EmulatedLibraryDevice::Container> EmulatedLibraryDevice::deliver(Ready ready)
{
    ++containersDelivered_;
    eventsDelivered_ += ready.events;
    changed_.notify_all();
    return std::move(ready.container);
}

bool EmulatedLibraryDevice::dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown,
                                      void* argument)
{
    std::lock_guard lock(lock_);
    // An unplugged device keeps acquiring_ set until it is stopped, so it needs a dataStop before
    // it can start again, even once plugged back in.
    if (failing(LibraryStep::dataStart) || !plugged() || acquiring_) return false;
    acquiring_ = true;
    stopRequested_ = false;
    shutdown_ = shutdown;
    shutdownArgument_ = argument;
    notify_ = notify;
    notifyArgument_ = notifyArgument;
    // Drops only containers already made ready; those still in the script remain for this
    // acquisition.
    ready_.clear();
    ++dataStarts_;
    acquisition_ = threads::start(&EmulatedLibraryDevice::acquisitionLoop, this);
    // Set before the thread can take the lock, so before it calls anything.
    acquisitionId_ = acquisition_.get_id();
    changed_.notify_all();
    return true;
}

bool EmulatedLibraryDevice::dataStop(bool obeyFault)
{
    std::thread acquisition;
    {
        std::lock_guard lock(lock_);
        if (obeyFault && failing(LibraryStep::dataStop)) return false;
        // With nothing running, or another stop already under way, there is nothing to do; the
        // second case returns without waiting for that stop to finish.
        if (!acquiring_ || stopRequested_) return true;
        stopRequested_ = true;
        // Moved out so that the join below happens without the lock, which the thread needs in
        // order to see the request and end.
        acquisition = std::move(acquisition_);
        changed_.notify_all();
    }
    if (acquisition.joinable()) {
        // A shutdown callback that stops the acquisition runs on that thread itself.
        if (acquisition.get_id() == std::this_thread::get_id()) acquisition.detach();
        else acquisition.join();
    }
    std::lock_guard lock(lock_);
    // Cleared only after the join, so no new dataStart can succeed while the old thread is still
    // ending. The count rises here too, so awaitDataStops returns once the stop is complete.
    acquiring_ = false;
    acquisitionId_ = {};
    stopRequested_ = false;
    ready_.clear();
    ++dataStops_;
    changed_.notify_all();
    return true;
}

void EmulatedLibraryDevice::close()
{
    // Before the release, so that the acquisition is over when another host can claim the device.
    // The failure switch is passed over, as a close has no way to fail.
    dataStop(false);
    release();
    std::lock_guard lock(lock_);
    open_ = false;
    changed_.notify_all();
}

void EmulatedLibraryDevice::wakeTransfers()
{
    // Taking the lock keeps the wake-up from falling between the acquisition thread's check of
    // plugged() and its wait, where it would be lost.
    std::lock_guard lock(lock_);
    changed_.notify_all();
}

void EmulatedLibraryDevice::acquisitionLoop()
{
    // An exception that left the thread's function would terminate the process. acquiring_ stays
    // set until the host stops the data.
    try {
        acquire();
    } catch (const std::exception& e) {
        // Like the library's own thread, it ends; the host's gets find nothing more.
        kestrum::classLogger(names_.logName)
            .error("%s %s: acquisition ended: %s", names_.noun, serialNumber().c_str(), e.what());
    }
}

void EmulatedLibraryDevice::doneGenerating()
{
    generatingOne_ = false;
    changed_.notify_all();
}

void EmulatedLibraryDevice::tellReady(std::unique_lock<std::mutex>& lock)
{
    // Copied under the lock, then called without it: a host may well call dataGet from its
    // notification, which locks lock_ again. The state may have changed on return, so callers
    // check it anew.
    const auto notify = notify_;
    if (notify == nullptr) return;
    void* const argument = notifyArgument_;
    lock.unlock();
    notify(argument);
    lock.lock();
}

void EmulatedLibraryDevice::acquire()
{
    // Local to the run, so each data start begins again at the first pixel and timestamp 0.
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
            // Counted after the callback returns, so awaitShutdownCalls also waits for its end. It
            // counts even when the host gave no callback.
            ++shutdownCalls_;
            changed_.notify_all();
            return;
        }
        const bool room = ready_.size() < ReadyCapacity;
        // Scripted containers go before generated ones: the generator gets a turn only when the
        // script is empty.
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
                // Any change may end this wait early, so the loop starts over and checks stop,
                // unplugging and script first.
                changed_.wait_until(lock, nextDue_);
                continue;
            }
            // Copied because startGenerator may change both while the lock is released.
            const std::size_t events = perContainer_;
            const double rate = rate_;
            if (rate > 0) {
                const auto period = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(events) / rate));
                // A host that fell behind gets no burst of catching up.
                nextDue_ = std::max(nextDue_ + period, now - period);
            }
            // Set before the lock is released, so that a stopGenerator called meanwhile waits for
            // this container.
            generatingOne_ = true;
            lock.unlock();
            std::unique_ptr<Container> container;
            try {
                container = generate(events, rate, sweep);
            } catch (...) {
                lock.lock();
                // Without this, stopGenerator would wait forever for a container that never comes.
                doneGenerating();
                throw;
            }
            lock.lock();
            if (!stopRequested_) {
                // There is still room after the unlocked stretch, since only this thread adds to
                // the queue.
                ready_.push_back({std::move(container), events});
                changed_.notify_all();
                tellReady(lock);
            }
            // After the notification, so that stopGenerator returns only once the host has been
            // told.
            doneGenerating();
            if (stopRequested_) return;
            continue;
        }
        // Nothing to do: the queue is full, or there is neither a script nor a generator. A get, a
        // new source, a stop or an unplugging wakes it.
        changed_.wait(lock);
    }
}

} // namespace emulation
