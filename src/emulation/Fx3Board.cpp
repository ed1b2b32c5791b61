/*
 * Answers the board's vendor control requests and hands its bulk traffic to the link, gpif_. Flash
 * and FPGA data move in two steps: a request with value 1 announces the length, then chunks use it
 * up, and the announcement is dropped once it is fulfilled. Work that takes time on the board is
 * imitated by a busy counter that status polls run down. mutex_ covers the control side; refused
 * control requests are counted with a reason and fail the transfer.
 */
#include "emulation/Fx3Board.hpp"
#include "emulation/Wire.hpp"

#include <algorithm>

namespace emulation {

namespace {

// The firmware's side of the vendor requests, written from the request table.
constexpr std::uint8_t ChipSetIdRequest = 0xA0;
constexpr std::uint8_t StatusRequest = 0xA5;
constexpr std::uint8_t EraseRequest = 0xB0;
constexpr std::uint8_t WriteRequest = 0xB1;
constexpr std::uint8_t ReadRequest = 0xB2;
constexpr std::uint8_t ProgramRequest = 0xC0;
constexpr std::uint8_t FromFlashRequest = 0xC1;
constexpr std::uint8_t FromFlashDoneRequest = 0xC2;
constexpr std::uint8_t ResetRequest = 0xC3;
// Limits one written chunk, flash or FPGA; flash reads are limited by the host's buffer and the
// announced length instead.
constexpr std::size_t MaxChunk = 2048;
constexpr std::uint8_t OutEndpoint = 0x01;
constexpr std::uint8_t InEndpoint = 0x81;

} // namespace

Fx3Board::Fx3Board(usb::VendorId vendor, usb::ProductId product, std::string serialNumber, std::uint8_t chipSetId,
                   const BoardLayout& layout)
    : EmulatedUsbDevice(vendor, product, std::move(serialNumber)), chipSetId_(chipSetId),
      i2cMaster_(std::make_shared<I2cMasterModule>()),
      clusterMonitor_(std::make_shared<MonitorModule>(ClusterMonitorModuleId, 8)),
      atisMonitor_(std::make_shared<MonitorModule>(AtisMonitorModuleId, 4))
{
    // A given chip list replaces the default set completely, so an empty list leaves the bus
    // without chips.
    if (layout.i2cChips) {
        for (const auto& chip : *layout.i2cChips) i2cMaster_->setSlave(chip.address, chip.make ? chip.make() : nullptr);
    } else {
        for (const auto address : Ina226Addresses) i2cMaster_->setSlave(address, std::make_shared<Ina226Model>());
        i2cMaster_->setSlave(Dac7678Address, std::make_shared<Dac7678Model>());
        for (const auto address : Ads1119Addresses) i2cMaster_->setSlave(address, std::make_shared<Ads1119Model>());
    }
    gpif_->setModule(I2cMasterModuleId, i2cMaster_);
    if (layout.monitors) {
        clusterMonitor_->attach(gpif_);
        atisMonitor_->attach(gpif_);
    }
}

std::shared_ptr<GpifLink> gpifOf(const std::shared_ptr<Fx3Board>& board)
{
    if (!board) return nullptr;
    // Shares ownership of the board while pointing at its link, so holding the link keeps the
    // whole board alive.
    return std::shared_ptr<GpifLink>(board, &board->gpif());
}

std::uint8_t Fx3Board::chipSetId() const
{
    std::lock_guard lock(mutex_);
    return chipSetId_;
}

void Fx3Board::setChipSetId(std::uint8_t id)
{
    std::lock_guard lock(mutex_);
    chipSetId_ = id;
}

void Fx3Board::setBusyPolls(unsigned polls)
{
    std::lock_guard lock(mutex_);
    busyPolls_ = polls;
}

Fx3Board::FpgaAccount Fx3Board::fpga() const
{
    std::lock_guard lock(mutex_);
    return fpga_;
}

Fx3Board::RequestCounts Fx3Board::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// The caller holds mutex_. Returns the failure result so that a handler can refuse in a single
// return statement.
int Fx3Board::refuse(std::string why)
{
    ++requests_.refused;
    requests_.lastRefusal = std::move(why);
    return usb::TransferFailed;
}

void Fx3Board::startedWork()
{
    // With busyPolls_ at 2, the next two status polls answer 1 and the third answers 0. A changed
    // busyPolls_ takes effect only when the next work starts, and new work restarts the countdown.
    busyLeft_ = busyPolls_;
}

void Fx3Board::onClaimed()
{
    {
        // Forgets announcements a previous host left unfinished, so that a new host's first chunk
        // cannot continue them. Flash contents, counters and the busy countdown carry over.
        std::lock_guard lock(mutex_);
        flashWrite_.reset();
        flashRead_.reset();
        fpgaLength_.reset();
        bitstream_.clear();
    }
    gpif_->newSession();
}

void Fx3Board::wakeTransfers()
{
    gpif_->wake();
}

void Fx3Board::onReadCutShort(std::uint8_t endpoint)
{
    // The link has already handed over the bytes that were cut off, so it is told to settle the
    // packet that was split.
    if (endpoint == InEndpoint) gpif_->dropCutPacket();
}

int Fx3Board::handleControlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                                 const TransferScope&)
{
    std::lock_guard lock(mutex_);
    if (setup.requestType != VendorOut)
        return refuse("request " + hex(setup.request) + " with request type " + hex(setup.requestType));
    // Being busy is only counted; the request is still carried out.
    if (busyLeft_ > 0) ++requests_.requestsWhileBusy;
    const int moved = static_cast<int>(data.size());
    switch (setup.request) {
    case EraseRequest:
        if (setup.value != 1 || !data.empty()) return refuse("malformed erase request");
        if (!flash_.eraseSector(setup.index)) return refuse("erase of sector " + std::to_string(setup.index));
        startedWork();
        return 0;
    case WriteRequest:
    case ReadRequest: {
        auto& transfer = setup.request == WriteRequest ? flashWrite_ : flashRead_;
        if (setup.value == 1) {
            // A short-transfer fault halves the announcement to 4 bytes, which is refused here.
            if (data.size() != 8) return refuse("flash announcement of " + std::to_string(data.size()) + " bytes");
            const std::uint32_t length = le32(data, 0);
            const std::uint32_t address = le32(data, 4);
            // Testing the address first keeps the subtraction from wrapping, and adding address
            // and length is avoided because the sum could wrap: 0x10 plus 0xFFFFFFF8 gives 8 in 32
            // bits.
            if (address > SpiFlash::Size || length > SpiFlash::Size - address)
                return refuse("flash transfer past the end of the flash");
            // A new announcement replaces an unfinished one of the same direction; reads and
            // writes are tracked separately.
            transfer = Transfer{address, length};
            return moved;
        }
        if (setup.request == ReadRequest) return refuse("flash read chunk sent as a write");
        if (!transfer || data.size() > transfer->remaining || data.size() > MaxChunk)
            return refuse("flash data chunk of " + std::to_string(data.size()) + " bytes without room announced");
        flash_.program(transfer->address, data);
        transfer->address += static_cast<std::uint32_t>(data.size());
        transfer->remaining -= static_cast<std::uint32_t>(data.size());
        // An announcement of 5000 bytes takes chunks of 2048, 2048 and 904; the last one clears
        // it, so a further chunk is refused.
        if (transfer->remaining == 0) transfer.reset();
        startedWork();
        return moved;
    }
    case ProgramRequest:
        if (setup.value == 1) {
            if (data.size() != 8) return refuse("FPGA announcement of " + std::to_string(data.size()) + " bytes");
            const std::uint32_t length = le32(data, 0);
            if (length != le32(data, 4)) return refuse("FPGA announcement with two lengths");
            ++fpga_.programsStarted;
            fpgaLength_ = length;
            bitstream_.clear();
            // The announced length can be close to 4 GiB, so the reservation is capped; the vector
            // still grows if more data really arrives.
            bitstream_.reserve(std::min<std::size_t>(length, SpiFlash::Size));
        } else {
            if (!fpgaLength_ || data.size() > MaxChunk || bitstream_.size() + data.size() > *fpgaLength_)
                return refuse("FPGA chunk of " + std::to_string(data.size()) + " bytes without room announced");
            bitstream_.insert(bitstream_.end(), data.begin(), data.end());
            fpga_.bytesReceived += data.size();
        }
        // Tested after announcements as well as chunks, so an announced length of zero completes
        // at once.
        if (fpgaLength_ && bitstream_.size() == *fpgaLength_) {
            ++fpga_.programsCompleted;
            fpga_.lastBitstream = std::move(bitstream_);
            // A moved-from vector has unspecified contents, so it is emptied explicitly.
            bitstream_.clear();
            fpgaLength_.reset();
            startedWork();
        }
        return moved;
    case FromFlashRequest:
        if (setup.value != 1 || data.size() != 8) return refuse("malformed FPGA load from flash");
        ++fpga_.loadsFromFlash;
        // The two words are only kept for inspection; flash_ is not read and no bitstream is
        // stored.
        fpga_.lastFlashLoadWords = {le32(data, 0), le32(data, 4)};
        startedWork();
        return moved;
    case ResetRequest:
        if (!data.empty()) return refuse("FPGA reset with data");
        ++fpga_.resets;
        return 0;
    default:
        return refuse("unknown request " + hex(setup.request));
    }
}

int Fx3Board::handleControlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer,
                                const TransferScope&)
{
    std::lock_guard lock(mutex_);
    if (setup.requestType != VendorIn)
        return refuse("request " + hex(setup.request) + " with request type " + hex(setup.requestType));
    switch (setup.request) {
    case ChipSetIdRequest:
        if (buffer.empty()) return 0;
        buffer[0] = chipSetId_;
        return 1;
    case StatusRequest:
        ++requests_.statusPolls;
        if (buffer.empty()) return 0;
        // The answer is taken before the countdown, so each busy poll reports 1 and then uses
        // itself up. A poll with an empty buffer counts as a poll but uses up nothing.
        buffer[0] = busyLeft_ > 0 ? 1 : 0;
        if (busyLeft_ > 0) --busyLeft_;
        return 1;
    case ReadRequest: {
        if (setup.value != 0 || !flashRead_) return refuse("flash read chunk without a read announced");
        if (busyLeft_ > 0) ++requests_.requestsWhileBusy;
        // The position moves only by the bytes returned, so a read halved by a fault can be
        // continued from where it stopped. Asking for more than remains gives a short result and
        // ends the announcement.
        const std::size_t n = std::min<std::size_t>(buffer.size(), flashRead_->remaining);
        flash_.read(flashRead_->address, buffer.first(n));
        flashRead_->address += static_cast<std::uint32_t>(n);
        flashRead_->remaining -= static_cast<std::uint32_t>(n);
        if (flashRead_->remaining == 0) flashRead_.reset();
        return static_cast<int>(n);
    }
    case FromFlashDoneRequest: {
        const std::size_t n = std::min<std::size_t>(buffer.size(), 8);
        std::fill_n(buffer.begin(), n, 0);
        return static_cast<int>(n);
    }
    default:
        return refuse("unknown request " + hex(setup.request));
    }
}

int Fx3Board::handleBulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, const TransferScope& scope)
{
    if (endpoint != OutEndpoint) return usb::TransferFailed;
    // The board's mutex_ is not taken for bulk transfers, so control requests can proceed while
    // one is inside the link.
    return gpif_->hostWrite(data, scope);
}

int Fx3Board::handleBulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, const TransferScope& scope)
{
    if (endpoint != InEndpoint) return usb::TransferFailed;
    return gpif_->hostRead(buffer, scope);
}

} // namespace emulation
