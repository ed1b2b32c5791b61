#include "usb/LibUsbBackend.hpp"
#include "process/Threads.hpp"
#include "util/Output.hpp"

#include <climits>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>

namespace usb {

namespace {

// libusb starts threads of its own in its initialisation (its device monitor): under the mask of
// the system's own threads, as the one this file starts for a connection's events.
int initContext(libusb_context** context)
{
    const threads::AsyncSignalsBlocked blocked;
    return libusb_init(context);
}

// One context kept for the process, made before the first of any other: while it lives,
// libusb keeps its device monitor running, so a context made for one listing still scans the
// bus afresh but no longer starts and ends that thread (a wait of milliseconds on a loaded
// machine). Never ended: it stays reachable, and other threads may use libusb until exit.
void keepLibusbRunning()
{
    [[maybe_unused]] static libusb_context* const kept = [] {
        libusb_context* context = nullptr;
        return initContext(&context) == 0 ? context : nullptr;
    }();
}

// A context of the caller's own, ended on every path.
struct Context {
    libusb_context* context = nullptr;
    int status = 0;
    Context()
    {
        keepLibusbRunning();
        status = initContext(&context);
    }
    ~Context()
    {
        if (status == 0) libusb_exit(context);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// A device list, freed (with its references) on every path.
struct DeviceList {
    libusb_device** devices = nullptr;
    ssize_t length = 0;
    explicit DeviceList(libusb_context* context) { length = libusb_get_device_list(context, &devices); }
    ~DeviceList()
    {
        if (length >= 0 && devices) libusb_free_device_list(devices, 1);
    }
    bool ok() const { return length >= 0; }
    void release()
    {
        if (length >= 0 && devices) libusb_free_device_list(devices, 1);
        devices = nullptr;
        length = -1;
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
};

// The shared scan of the calling thread, while a SharedScan lives there.
struct Scan {
    Context context;
    std::optional<DeviceList> list;
    Scan()
    {
        if (context.status == 0) list.emplace(context.context);
    }
};
thread_local int scanDepth = 0;
thread_local std::unique_ptr<Scan> sharedScan;

// How a finished transfer reads as a result.
int resultOf(const libusb_transfer& transfer)
{
    switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return transfer.actual_length;
    case LIBUSB_TRANSFER_TIMED_OUT:
        // A bulk read may have received part of what it asked for before the time-out.
        if (transfer.type == LIBUSB_TRANSFER_TYPE_BULK && transfer.actual_length > 0) return transfer.actual_length;
        return TransferTimedOut;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return DeviceGone;
    case LIBUSB_TRANSFER_CANCELLED:
        return TransferCancelled;
    default:
        return TransferFailed;
    }
}

void LIBUSB_CALL transferDone(libusb_transfer* transfer)
{
    // The waiting caller owns the transfer and its buffer; it frees them once woken.
    static_cast<std::promise<int>*>(transfer->user_data)->set_value(resultOf(*transfer));
}

struct TransferDeleter {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferDeleter>;

class LibUsbConnection final : public DeviceConnection {
public:
    LibUsbConnection(std::uint16_t bus, std::uint16_t address);
    ~LibUsbConnection() override;

    int controlWrite(const USBSetupPacket& setup, std::span<const std::uint8_t> data, int timeoutMs) override;
    int controlRead(const USBSetupPacket& setup, std::span<std::uint8_t> buffer, int timeoutMs) override;
    int bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs) override;
    int bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs) override;
    void cancelTransfers() override;
    void cancelEndpointTransfers(std::uint8_t endpoint) override;

private:
    int control(const USBSetupPacket& setup, std::uint8_t* data, std::size_t length, int timeoutMs);
    int bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, int timeoutMs);
    // Submits and waits for the completion handler; the transfer ends by its time-out.
    int run(libusb_transfer* transfer);

    std::thread eventThread_;
    std::atomic<bool> running_{true};
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;

    std::mutex mutex_;
    std::condition_variable settled_;
    std::unordered_set<libusb_transfer*> inFlight_;
    bool closing_ = false;
};

LibUsbConnection::LibUsbConnection(std::uint16_t bus, std::uint16_t address)
{
    if (initContext(&context_) != 0) throw std::runtime_error("Failed to initialize LibUSB context");
    libusb_device_handle* handle = nullptr;
    {
        DeviceList list(context_);
        if (!list.ok()) {
            libusb_exit(context_);
            throw std::runtime_error("No devices");
        }
        libusb_device* device = findDeviceInList(bus, address, list.devices, list.length);
        if (!device) {
            list.release();
            libusb_exit(context_);
            throw std::runtime_error("Device not found");
        }
        const int opened = libusb_open(device, &handle);
        list.release();
        if (opened != 0) {
            libusb_exit(context_);
            throw std::runtime_error("libusb_open returned error " + std::to_string(opened) + " opening device");
        }
    }
    if (libusb_kernel_driver_active(handle, 0) == 1) libusb_detach_kernel_driver(handle, 0);
    if (const int claimed = libusb_claim_interface(handle, 0); claimed != 0) {
        libusb_close(handle);
        libusb_exit(context_);
        throw std::runtime_error(claimed == LIBUSB_ERROR_BUSY ? heldDeviceError : "Error claiming interface");
    }
    handle_ = handle;
    try {
        eventThread_ = threads::start([this] { eventThreadFunc(context_, running_); });
    } catch (...) {
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        libusb_exit(context_);
        throw;
    }
}

LibUsbConnection::~LibUsbConnection()
{
    {
        // Transfers still in flight end now; their callers return before anything is closed.
        std::unique_lock lock(mutex_);
        closing_ = true;
        for (auto* transfer : inFlight_) libusb_cancel_transfer(transfer);
        settled_.wait(lock, [this] { return inFlight_.empty(); });
    }
    running_ = false;
    libusb_release_interface(handle_, 0);
    libusb_close(handle_); // wakes the event thread
    eventThread_.join();
    libusb_exit(context_);
}

void LibUsbConnection::cancelTransfers()
{
    std::lock_guard lock(mutex_);
    for (auto* transfer : inFlight_) libusb_cancel_transfer(transfer);
}

void LibUsbConnection::cancelEndpointTransfers(std::uint8_t endpoint)
{
    std::lock_guard lock(mutex_);
    for (auto* transfer : inFlight_) {
        if (transfer->endpoint == endpoint) libusb_cancel_transfer(transfer);
    }
}

int LibUsbConnection::run(libusb_transfer* transfer)
{
    std::promise<int> done;
    auto future = done.get_future();
    transfer->user_data = &done;
    transfer->callback = &transferDone;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return TransferFailed;
        const int submitted = libusb_submit_transfer(transfer);
        if (submitted < 0) return submitted;
        inFlight_.insert(transfer);
    }
    const int result = future.get();
    std::lock_guard lock(mutex_);
    inFlight_.erase(transfer);
    if (inFlight_.empty()) settled_.notify_all();
    return result;
}

int LibUsbConnection::control(const USBSetupPacket& setup, std::uint8_t* data, std::size_t length, int timeoutMs)
{
    if (length > MaxControlLength) return LIBUSB_ERROR_INVALID_PARAM;
    const bool in = (setup.requestType & DirectionIn) != 0;
    // Setup stage, then the data (out) or room for it (in, zero-filled).
    std::vector<std::uint8_t> buffer(LIBUSB_CONTROL_SETUP_SIZE + length, 0);
    const auto stage = encodeSetupStage(setup, static_cast<std::uint16_t>(length));
    std::memcpy(buffer.data(), stage.data(), stage.size());
    if (!in && length > 0) std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, length);
    TransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    libusb_fill_control_transfer(transfer.get(), handle_, buffer.data(), nullptr, nullptr,
                                 static_cast<unsigned>(timeoutMs));
    const int result = run(transfer.get());
    if (in && result > 0)
        std::memcpy(data, buffer.data() + LIBUSB_CONTROL_SETUP_SIZE,
                    std::min(static_cast<std::size_t>(result), length));
    return result;
}

int LibUsbConnection::bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, int timeoutMs)
{
    if (length > static_cast<std::size_t>(INT_MAX)) return LIBUSB_ERROR_INVALID_PARAM;
    TransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    // The caller's bytes are used in place: the caller waits until the transfer has ended.
    libusb_fill_bulk_transfer(transfer.get(), handle_, endpoint, data, static_cast<int>(length), nullptr, nullptr,
                              static_cast<unsigned>(timeoutMs));
    return run(transfer.get());
}

int LibUsbConnection::controlWrite(const USBSetupPacket& setup, std::span<const std::uint8_t> data, int timeoutMs)
{
    return control(setup, const_cast<std::uint8_t*>(data.data()), data.size(), timeoutMs);
}

int LibUsbConnection::controlRead(const USBSetupPacket& setup, std::span<std::uint8_t> buffer, int timeoutMs)
{
    return control(setup, buffer.data(), buffer.size(), timeoutMs);
}

int LibUsbConnection::bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs)
{
    // An OUT transfer only reads its buffer.
    return bulk(endpoint, const_cast<std::uint8_t*>(data.data()), data.size(), timeoutMs);
}

int LibUsbConnection::bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs)
{
    return bulk(endpoint, buffer.data(), buffer.size(), timeoutMs);
}

} // namespace

libusb_device* findDeviceInList(std::uint16_t bus, std::uint16_t address, libusb_device** list, std::int64_t length)
{
    for (std::int64_t i = 0; i < length; ++i) {
        if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == address) return list[i];
    }
    return nullptr;
}

void* eventThreadFunc(void* context, const std::atomic<bool>& running)
{
    // Bounded waits, so the flag is seen even if no event wakes the thread.
    timeval tick{0, 100000};
    while (running) libusb_handle_events_timeout_completed(static_cast<libusb_context*>(context), &tick, nullptr);
    return nullptr;
}

namespace {

// The device's serial number string, at most 49 characters; empty where it tells none or
// cannot be opened to ask.
std::string serialOf(libusb_device* device, const libusb_device_descriptor& descriptor)
{
    std::string serial;
    if (descriptor.iSerialNumber == 0) return serial;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) == 0) {
        unsigned char text[50] = {};
        if (libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, sizeof text) > 0)
            serial.assign(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), 49));
        libusb_close(handle);
    }
    return serial;
}

} // namespace

SharedScan::SharedScan() { ++scanDepth; }

SharedScan::~SharedScan()
{
    if (--scanDepth == 0) sharedScan.reset();
}

std::vector<device::DeviceInfo> LibUsbBackend::listDevices(VendorId vendor, ProductId product)
{
    std::vector<device::DeviceInfo> found;
    std::optional<Scan> own;
    if (scanDepth > 0 && !sharedScan) sharedScan = std::make_unique<Scan>();
    Scan& scan = scanDepth > 0 ? *sharedScan : own.emplace();
    if (scan.context.status != 0) {
        util::writeWhole(util::standardOutput(), "Error initializing libusb\n");
        return found;
    }
    const DeviceList& list = *scan.list;
    if (!list.ok()) {
        util::writeWhole(util::standardOutput(), "Error getting devices\n");
        return found;
    }
    for (ssize_t i = 0; i < list.length; ++i) {
        libusb_device* device = list.devices[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
        if (descriptor.idVendor != vendor.value || descriptor.idProduct != product.value) continue;
        device::DeviceInfo info;
        info.serial_number = serialOf(device, descriptor);
        info.usb_bus_number = libusb_get_bus_number(device);
        info.usb_device_address = libusb_get_device_address(device);
        info.logic_version = 0;
        info.device_type_name = "usb";
        info.daughter_board_num = 0;
        found.push_back(std::move(info));
    }
    return found;
}

bool LibUsbBackend::hasDevice(std::uint16_t bus, std::uint16_t address)
{
    Context context;
    if (context.status != 0) return false;
    DeviceList list(context.context);
    return list.ok() && findDeviceInList(bus, address, list.devices, list.length) != nullptr;
}

std::optional<std::string> LibUsbBackend::serialNumberAt(std::uint16_t bus, std::uint16_t address)
{
    Context context;
    if (context.status != 0) return std::nullopt;
    DeviceList list(context.context);
    if (!list.ok()) return std::nullopt;
    libusb_device* device = findDeviceInList(bus, address, list.devices, list.length);
    if (!device) return std::nullopt;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) return std::string();
    return serialOf(device, descriptor);
}

bool LibUsbBackend::readyToClaim(std::uint16_t bus, std::uint16_t address)
{
    Context context;
    if (context.status != 0) return false;
    libusb_device_handle* handle = nullptr;
    {
        DeviceList list(context.context);
        if (!list.ok()) return false;
        libusb_device* device = findDeviceInList(bus, address, list.devices, list.length);
        if (!device) return false;
        if (libusb_open(device, &handle) != 0) return false;
    }
    if (libusb_kernel_driver_active(handle, 0) == 1) libusb_detach_kernel_driver(handle, 0);
    const bool claimed = libusb_claim_interface(handle, 0) == 0;
    libusb_close(handle); // releases the claim
    return claimed;
}

std::unique_ptr<DeviceConnection> LibUsbBackend::open(std::uint16_t bus, std::uint16_t address)
{
    return std::make_unique<LibUsbConnection>(bus, address);
}

} // namespace usb
