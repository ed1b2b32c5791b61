/*
 * Runs control and bulk transfers through one template, serve, which counts a transfer as in
 * flight, applies a matching fault switch, calls the subclass handler and records the outcome. The
 * public transfer calls only build a record and a lambda for it. Cancelling and unplugging change
 * the state a TransferScope compares against, then wake the waiters, so a blocked transfer can
 * notice and end. mutex_ guards the faults, the record and the in-flight count, and is not held
 * while a handler runs.
 */
#include "emulation/EmulatedUsbDevice.hpp"

#include <algorithm>
#include <utility>

namespace emulation {

// The epoch is read once here, so the scope notices cancellations made after this point and
// ignores earlier ones. With the epoch at 4, a cancellation raises it to 5 and interrupted() turns
// true; a transfer started next reads 5 and runs on.
TransferScope::TransferScope(const EmulatedUsbDevice& device, std::uint8_t endpoint, Clock::time_point deadline)
    : device_(device), endpoint_(endpoint), epoch_(device.epochs_[endpoint]), deadline_(deadline)
{
}

bool TransferScope::interrupted() const
{
    return !device_.plugged_ || device_.epochs_[endpoint_] != epoch_;
}

int TransferScope::endResult() const
{
    // Unplugging is tested first, so a transfer both cancelled and unplugged reports DeviceGone.
    // With neither, the deadline is taken as the cause.
    if (!device_.plugged_) return usb::DeviceGone;
    if (device_.epochs_[endpoint_] != epoch_) return usb::TransferCancelled;
    return usb::TransferTimedOut;
}

EmulatedUsbDevice::EmulatedUsbDevice(usb::VendorId vendor, usb::ProductId product, std::string serialNumber)
    : vendor_(vendor), product_(product), serial_(std::move(serialNumber))
{
}

EmulatedUsbDevice::~EmulatedUsbDevice() = default;

void EmulatedUsbDevice::setFault(const FaultSwitch& fault)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void EmulatedUsbDevice::clearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

bool EmulatedUsbDevice::claim()
{
    if (!plugged_) return false;
    bool expected = false;
    if (!claimed_.compare_exchange_strong(expected, true)) return false;
    onClaimed();
    return true;
}

void EmulatedUsbDevice::release()
{
    claimed_ = false;
}

// Switches are tried in the order they were set, and the first that hits ends the search. A
// matching switch that is still skipping uses up one skip and lets later ones be tried. With skip
// 1 and count 2, the first match passes, the next two are hit, and count 0 then retires the
// switch; a negative count is never lowered.
std::optional<Fault> EmulatedUsbDevice::takeFault(TransferKind kind, std::uint8_t code, std::uint16_t value)
{
    std::lock_guard lock(mutex_);
    for (auto& fault : faults_) {
        if (fault.kind != kind || fault.code != code || fault.count == 0) continue;
        if (kind == TransferKind::control && fault.value >= 0 && fault.value != value) continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count > 0) --fault.count;
        return fault.fault;
    }
    return std::nullopt;
}

void EmulatedUsbDevice::waitForEnd(const TransferScope& scope)
{
    std::unique_lock lock(mutex_);
    // Epochs and plugged_ change under this same mutex, so a wake-up cannot slip in between the
    // predicate's test and the wait.
    changed_.wait_until(lock, scope.deadline(), [&] { return scope.interrupted(); });
}

void EmulatedUsbDevice::recordTransfers(bool on)
{
    std::lock_guard lock(mutex_);
    recording_ = on;
}

std::vector<TransferRecord> EmulatedUsbDevice::takeTransferRecord()
{
    std::lock_guard lock(mutex_);
    return std::exchange(record_, {});
}

template <class Handler>
int EmulatedUsbDevice::serve(TransferRecord record, int timeoutMs, Handler&& handler)
{
    if (!plugged_) return usb::DeviceGone;
    {
        std::lock_guard lock(mutex_);
        ++inFlight_;
    }
    const bool control = record.kind == TransferKind::control;
    // Control transfers share epoch slot 0, the one cancelTransfers(0) advances.
    const TransferScope scope(*this, control ? 0 : record.endpoint,
                              TransferScope::Clock::now() + std::chrono::milliseconds(timeoutMs));
    // A failure fault matches no branch below and keeps this result without reaching the handler.
    int result = usb::TransferFailed;
    const auto fault = takeFault(record.kind, control ? record.setup.request : record.endpoint, record.setup.value);
    if (!fault) {
        result = handler(record.length, scope);
    } else if (*fault == Fault::shortTransfer) {
        result = handler(record.length / 2, scope);
    } else if (*fault == Fault::silence) {
        waitForEnd(scope);
        result = scope.endResult();
    }
    std::lock_guard lock(mutex_);
    // Records are appended as transfers end, so overlapping ones appear in order of completion,
    // faulted results included.
    if (recording_) {
        record.result = result;
        record_.push_back(std::move(record));
    }
    --inFlight_;
    changed_.notify_all();
    return result;
}

int EmulatedUsbDevice::controlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                                    int timeoutMs)
{
    TransferRecord record{TransferKind::control, setup, 0, data.size(), {}, 0};
    record.head.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), RecordedHeadBytes)));
    return serve(std::move(record), timeoutMs,
                 [&](std::size_t n, const TransferScope& scope) {
                     return handleControlWrite(setup, data.first(n), scope);
                 });
}

int EmulatedUsbDevice::controlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer, int timeoutMs)
{
    return serve(TransferRecord{TransferKind::control, setup, 0, buffer.size(), {}, 0}, timeoutMs,
                 [&](std::size_t n, const TransferScope& scope) {
                     return handleControlRead(setup, buffer.first(n), scope);
                 });
}

int EmulatedUsbDevice::bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs)
{
    return serve(TransferRecord{TransferKind::bulk, {}, endpoint, data.size(), {}, 0}, timeoutMs,
                 [&](std::size_t n, const TransferScope& scope) {
                     if (n < data.size()) return static_cast<int>(n); // the rest never arrived
                     return handleBulkWrite(endpoint, data, scope);
                 });
}

int EmulatedUsbDevice::bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs)
{
    return serve(TransferRecord{TransferKind::bulk, {}, endpoint, buffer.size(), {}, 0}, timeoutMs,
                 [&](std::size_t n, const TransferScope& scope) {
                     // The handler gets the whole buffer even under a short-transfer fault, and
                     // the result is cut afterwards: with 512 bytes asked for and 300 produced,
                     // the host gets 256 and the subclass is told of the cut. Had 200 been
                     // produced, nothing would be cut.
                     const int result = handleBulkRead(endpoint, buffer, scope);
                     // A short read loses what came after its first half.
                     if (n < buffer.size() && result > static_cast<int>(n)) {
                         onReadCutShort(endpoint);
                         return static_cast<int>(n);
                     }
                     return result;
                 });
}

int EmulatedUsbDevice::handleBulkWrite(std::uint8_t, std::span<const std::uint8_t>, const TransferScope&)
{
    return usb::TransferFailed;
}

int EmulatedUsbDevice::handleBulkRead(std::uint8_t, std::span<std::uint8_t>, const TransferScope&)
{
    return usb::TransferFailed;
}

void EmulatedUsbDevice::cancelTransfers()
{
    {
        std::lock_guard lock(mutex_);
        for (auto& epoch : epochs_) ++epoch;
        changed_.notify_all();
    }
    // Called after mutex_ is released, so an override may take its own locks or call back into
    // this class.
    wakeTransfers();
}

void EmulatedUsbDevice::cancelTransfers(std::uint8_t endpoint)
{
    {
        std::lock_guard lock(mutex_);
        ++epochs_[endpoint];
        changed_.notify_all();
    }
    wakeTransfers();
}

void EmulatedUsbDevice::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inFlight_ == 0; });
}

int EmulatedUsbDevice::transfersInFlight() const
{
    std::lock_guard lock(mutex_);
    return inFlight_;
}

void EmulatedUsbDevice::pluggedIn(std::uint16_t bus, std::uint16_t address)
{
    bus_ = bus;
    address_ = address;
    // Set last, so that whoever sees the device plugged in also sees its bus and address.
    plugged_ = true;
}

void EmulatedUsbDevice::unplugged()
{
    {
        std::lock_guard lock(mutex_);
        plugged_ = false;
        changed_.notify_all();
    }
    wakeTransfers();
}

} // namespace emulation
