#pragma once
// An emulated USB device: what the emulated bus lists and opens in place of a real
// one. It has an identity (ids and serial number), a place once plugged in (bus,
// address), a claimed flag, and fault switches that make chosen transfers fail,
// come up short or go silent. Subclasses answer the transfers.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usb/UsbTypes.hpp"

namespace emulation {

enum class Fault : std::uint8_t {
    failure = 0,       // the transfer fails at once (a stall)
    shortTransfer = 1, // only the first half of the bytes move
    silence = 2,       // nothing answers until the transfer's time-out
};

enum class TransferKind : std::uint8_t { control = 0, bulk = 1 };

// Which transfers a fault hits: control requests by request code (and value, when
// not -1), bulk transfers by endpoint address. The first `skip` matching transfers
// pass untouched; then it hits `count` of them (-1: every one).
struct FaultSwitch {
    TransferKind kind = TransferKind::control;
    std::uint8_t code = 0;
    int value = -1;
    Fault fault = Fault::failure;
    unsigned skip = 0;
    int count = -1;
};

// One transfer as the device saw it, for tests that check what a host sent.
struct TransferRecord {
    TransferKind kind = TransferKind::control;
    usb::USBSetupPacket setup{};   // control transfers
    std::uint8_t endpoint = 0;     // bulk transfers
    std::size_t length = 0;        // bytes the host offered or asked for
    std::vector<std::uint8_t> head; // control writes: the first bytes of the data stage
    int result = 0;
};

class EmulatedUsbDevice;

// The transfer a handler serves: when it must end at the latest, and whether it
// was cancelled or its device left the bus.
class TransferScope {
public:
    using Clock = std::chrono::steady_clock;
    // endpoint: the transfer's endpoint address, 0 for control transfers.
    TransferScope(const EmulatedUsbDevice& device, std::uint8_t endpoint, Clock::time_point deadline);

    Clock::time_point deadline() const { return deadline_; }
    bool interrupted() const; // cancelled or unplugged
    // The result of a transfer that ended without moving anything.
    int endResult() const;

private:
    const EmulatedUsbDevice& device_;
    std::uint8_t endpoint_;
    std::uint64_t epoch_;
    Clock::time_point deadline_;
};

class EmulatedUsbDevice {
public:
    EmulatedUsbDevice(usb::VendorId vendor, usb::ProductId product, std::string serialNumber);
    virtual ~EmulatedUsbDevice();

    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    usb::VendorId vendorId() const { return vendor_; }
    usb::ProductId productId() const { return product_; }
    const std::string& serialNumber() const { return serial_; }
    std::uint16_t busNumber() const { return bus_; }
    std::uint16_t deviceAddress() const { return address_; }
    bool plugged() const { return plugged_; }
    bool claimed() const { return claimed_; }

    void setFault(const FaultSwitch& fault);
    void clearFaults();

    // Recording of transfers (off until asked for); taking the record empties it.
    void recordTransfers(bool on);
    std::vector<TransferRecord> takeTransferRecord();
    static constexpr std::size_t RecordedHeadBytes = 16;

    // What the emulated bus and its opened devices call.
    bool claim();
    void release();
    int controlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data, int timeoutMs);
    int controlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer, int timeoutMs);
    int bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs);
    int bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs);
    // Ends every transfer in flight, or those on one endpoint (0: control transfers);
    // they report TransferCancelled.
    void cancelTransfers();
    void cancelTransfers(std::uint8_t endpoint);
    // Returns once no transfer is in flight.
    void waitUntilIdle();
    int transfersInFlight() const;

    void pluggedIn(std::uint16_t bus, std::uint16_t address);
    // Ends the transfers in flight; every later transfer finds the device gone.
    void unplugged();

protected:
    // Handlers answer with a transfer result (usb/UsbTypes.hpp). A handler that waits
    // must end by the scope's deadline and wake up in wakeTransfers.
    virtual int handleControlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                                   const TransferScope& scope) = 0;
    virtual int handleControlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer,
                                  const TransferScope& scope) = 0;
    virtual int handleBulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, const TransferScope& scope);
    virtual int handleBulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, const TransferScope& scope);
    // A host has opened the device.
    virtual void onClaimed() {}
    // Wakes handlers waiting inside the device after a cancellation or an unplug.
    virtual void wakeTransfers() {}
    // A short-transfer fault cut a bulk read: what the handler produced past its
    // first half never reached the host.
    virtual void onReadCutShort(std::uint8_t) {}

private:
    friend class TransferScope;

    std::optional<Fault> takeFault(TransferKind kind, std::uint8_t code, std::uint16_t value);
    template <class Handler>
    int serve(TransferRecord record, int timeoutMs, Handler&& handler);
    void waitForEnd(const TransferScope& scope);

    const usb::VendorId vendor_;
    const usb::ProductId product_;
    const std::string serial_;
    std::atomic<std::uint16_t> bus_{0};
    std::atomic<std::uint16_t> address_{0};
    std::atomic<bool> plugged_{false};
    std::atomic<bool> claimed_{false};
    std::array<std::atomic<std::uint64_t>, 256> epochs_{}; // per endpoint, advanced by cancellations

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FaultSwitch> faults_;
    bool recording_ = false;
    std::vector<TransferRecord> record_;
    int inFlight_ = 0;
};

} // namespace emulation
