/*
 * Opens an FX3 board and drives its board link. The constructor stacks the parts: the device, the
 * endpoint on it, the hub, and the reader/writer between that endpoint and the hub's two queues.
 * Afterwards either the reader/writer's thread moves the traffic or the caller does it by hand.
 * handMutex_ together with the running check keeps the two apart.
 */
#include "boards/common/Fx3LinkBoard.hpp"

#include <exception>
#include <stdexcept>

#include "kestrum/base/Log.hpp"
#include "usb/LibUSBDevice.hpp"
#include "usb/UsbBackend.hpp"

namespace boards::common {

namespace {

log4cpp::Category& logger() { return kestrum::classLogger("boards::common::Fx3LinkBoard"); }

std::unique_ptr<fxtree::FxTreeDevice> openFx3(const device::DeviceInfo& info)
{
    const auto place = device::usbPlaceOf(info);
    return std::make_unique<fxtree::FxTreeDevice>(
        std::make_unique<usb::LibUSBDevice>(place.bus, place.address, info.serial_number));
}

} // namespace

// Looks only at the ids found at the bus and address, so it needs no opened board; an empty place
// fails like a wrong one.
void checkUsbIds(const device::DeviceInfo& info, std::uint16_t vendor, std::uint16_t product, const std::string& kind)
{
    const auto place = device::usbPlaceOf(info);
    if (!usb::hasIdsAt(usb::VendorId(vendor), usb::ProductId(product), place.bus, place.address))
        throw std::runtime_error("No board of " + kind + " at " + kestrum::bounded(info.getDescription()) +
                                 ": the device there, if any, has other USB ids");
}

void checkChipSetId(fxtree::FxTreeDevice& fx3, std::uint8_t expected, const device::DeviceInfo& info,
                    const std::string& kind)
{
    const unsigned answered = fx3.getDaughterBoardChipSetId();
    if (answered != expected)
        throw std::runtime_error("The board at " + kestrum::bounded(info.getDescription()) +
                                 " answers chip-set id " + std::to_string(answered) + ", not " +
                                 std::to_string(unsigned{expected}) + " of " + kind);
}

// Members are built in declaration order, which this list relies on: the endpoint and hub use
// *fx3_, and the reader/writer uses both. Destruction runs in reverse.
Fx3LinkBoard::Fx3LinkBoard(const device::DeviceInfo& info)
    : info_(info), fx3_(openFx3(info)), endpoint_(*fx3_), hub_(fx3_->usbDevice().board()),
      readerWriter_(endpoint_, hub_.outgoingQueue(), hub_.incomingQueue())
{
}

Fx3LinkBoard::~Fx3LinkBoard() { stopLinkQuietly(); }

tolvane::PacketDispatcher& Fx3LinkBoard::dispatcher()
{
    // The returned reference outlives this local handle, so it is good only as long as the
    // reader/writer keeps its dispatcher.
    const auto dispatcher = readerWriter_.getPacketDispatcher();
    if (!dispatcher)
        throw std::runtime_error("the board link of " + kestrum::bounded(info_.getDescription()) +
                                 " has no packet dispatcher");
    return *dispatcher;
}

void Fx3LinkBoard::stopLinkQuietly() noexcept
{
    // An exception leaving a noexcept function would end the process, so both handlers are needed.
    try {
        readerWriter_.stop();
    } catch (const std::exception& e) {
        logger().error("stopping the board link of %s failed: %s", info_.getDescription().c_str(), e.what());
    } catch (...) {
        logger().error("stopping the board link of %s failed", info_.getDescription().c_str());
    }
}

void Fx3LinkBoard::requireOpeningDelivered()
{
    auto& outgoing = outgoingQueue();
    const auto last = outgoing.lastTicket();
    // Tickets count from 1: a last ticket of 5 checks 1 to 5, and 0 means nothing was queued.
    if (last > 0) tolvane::requireDelivered(outgoing, 1, last, "Opening " + info_.getDescription() + ": a packet");
}

void Fx3LinkBoard::startReaderWriter()
{
    std::lock_guard guard(handMutex_);
    readerWriter_.start();
}

void Fx3LinkBoard::stopReaderWriter() { readerWriter_.stop(); }

// Call with handMutex_ held; otherwise the link could start between this check and the use of the
// endpoint.
void Fx3LinkBoard::requireStopped(const char* call, const char* what) const
{
    if (readerWriter_.isRunning())
        throw std::runtime_error(std::string(call) + " " + what +
                                 ": stop its reader/writer first (stop_reader_writer)");
}

void Fx3LinkBoard::readWrite()
{
    std::lock_guard guard(handMutex_);
    requireStopped("read_write", "steps the board link by hand");
    readerWriter_.singleShotReadWrite();
}

std::vector<std::uint8_t> Fx3LinkBoard::readTolvaneEndpoint(int blocks)
{
    // A count from the wire decides what is allocated: bounded by the largest link read.
    constexpr int most = static_cast<int>(tolvane::TolvaneReaderWriter::maxGeometryBlocks);
    if (blocks < 0 || blocks > most)
        throw std::invalid_argument("read_tolvane_endpoint reads 0 to " + std::to_string(most) +
                                    " blocks of 1024 bytes, not " + std::to_string(blocks));
    std::lock_guard guard(handMutex_);
    requireStopped("read_tolvane_endpoint", "reads the board link's endpoint by hand");
    // Tested after the running check, so even a read of 0 blocks is refused while the link runs.
    if (blocks == 0) return {};
    // The bound above keeps the product within int: 1024 blocks make 1,048,576 bytes.
    return fx3_->readGpif(blocks * static_cast<int>(tolvane::blockBytes));
}

bool Fx3LinkBoard::writeTolvaneEndpoint(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard guard(handMutex_);
    requireStopped("write_tolvane_endpoint", "writes the board link's endpoint by hand");
    return fx3_->writeGpif(bytes);
}

} // namespace boards::common
