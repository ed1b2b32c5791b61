#include "boards/motherboard/MotherBoard.hpp"

#include <exception>
#include <stdexcept>

#include "kestrum/Log.hpp"
#include "usb/LibUSBDevice.hpp"
#include "usb/UsbBackend.hpp"

namespace motherBoard {

namespace {

log4cpp::Category& logger() { return kestrum::classLogger("motherBoard::MotherBoard"); }

std::unique_ptr<fxtree::FxTreeDevice> openFx3(const device::DeviceInfo& info)
{
    const auto place = device::usbPlaceOf(info);
    return std::make_unique<fxtree::FxTreeDevice>(std::make_unique<usb::LibUSBDevice>(place.bus, place.address));
}

} // namespace

namespace detail {

const device::DeviceInfo& checkDaughterBoardCount(const device::DeviceInfo& info, unsigned expected,
                                                  const std::string& kind)
{
    if (info.daughter_board_num != expected)
        throw std::invalid_argument("A kit of " + kind + " has " + std::to_string(expected) +
                                    " daughter board(s); the description of " + info.getDescription() + " names " +
                                    std::to_string(unsigned{info.daughter_board_num}));
    return info;
}

void checkUsbIds(const device::DeviceInfo& info, std::uint16_t vendor, std::uint16_t product, const std::string& kind)
{
    const auto place = device::usbPlaceOf(info);
    if (!usb::hasIdsAt(usb::VendorId(vendor), usb::ProductId(product), place.bus, place.address))
        throw std::runtime_error("No board of " + kind + " at " + kestrum::printable(info.getDescription()) +
                                 ": the device there, if any, has other USB ids");
}

void checkChipSetId(fxtree::FxTreeDevice& fx3, std::uint8_t expected, const device::DeviceInfo& info,
                    const std::string& kind)
{
    const unsigned answered = fx3.getDaughterBoardChipSetId();
    if (answered != expected)
        throw std::runtime_error("The board at " + kestrum::printable(info.getDescription()) +
                                 " answers chip-set id " + std::to_string(answered) + ", not " +
                                 std::to_string(unsigned{expected}) + " of " + kind);
}

} // namespace detail

MotherBoardBase::MotherBoardBase(const device::DeviceInfo& info)
    : info_(info), fx3_(openFx3(info)), endpoint_(*fx3_),
      readerWriter_(endpoint_, hub_.outgoingQueue(), hub_.incomingQueue())
{
}

MotherBoardBase::~MotherBoardBase() { stopLinkQuietly(); }

void MotherBoardBase::stopLinkQuietly() noexcept
{
    try {
        readerWriter_.stop();
    } catch (const std::exception& e) {
        logger().error("stopping the board link of %s failed: %s", info_.getDescription().c_str(), e.what());
    } catch (...) {
        logger().error("stopping the board link of %s failed", info_.getDescription().c_str());
    }
}

void MotherBoardBase::powerDownQuietly(const std::function<void()>& powerDown) noexcept
{
    try {
        powerDown();
    } catch (const std::exception& e) {
        logger().error("powering a daughter board down failed: %s", e.what());
    } catch (...) {
        logger().error("powering a daughter board down failed");
    }
}

void MotherBoardBase::requireOpeningDelivered()
{
    auto& outgoing = outgoingQueue();
    const auto last = outgoing.lastTicket();
    if (last > 0) tolvane::requireDelivered(outgoing, 1, last, "Opening " + info_.getDescription() + ": a packet");
}

void MotherBoardBase::programFpga(const std::vector<std::uint8_t>& bitstream) { fx3_->programFpgaPc(bitstream); }

void MotherBoardBase::resetFpga() { fx3_->resetFpgaFromPc(); }

void MotherBoardBase::writeFlash(const std::vector<std::uint8_t>& data, int address)
{
    fx3_->writeSpiFlash(data, address);
}

std::vector<std::uint8_t> MotherBoardBase::readFlash(int length, int address)
{
    return fx3_->readSpiFlash(length, address);
}

void MotherBoardBase::eraseFlash(int sector) { fx3_->eraseSpiFlash(sector); }

std::vector<std::uint8_t> MotherBoardBase::readTolvaneEndpoint(int blocks)
{
    // A count from the wire decides what is allocated: bounded by the largest link read.
    constexpr int most = static_cast<int>(tolvane::TolvaneReaderWriter::maxGeometryBlocks);
    if (blocks < 0 || blocks > most)
        throw std::invalid_argument("read_tolvane_endpoint reads 0 to " + std::to_string(most) +
                                    " blocks of 1024 bytes, not " + std::to_string(blocks));
    if (blocks == 0) return {};
    return fx3_->readGpif(blocks * static_cast<int>(tolvane::blockBytes));
}

bool MotherBoardBase::writeTolvaneEndpoint(const std::vector<std::uint8_t>& bytes) { return fx3_->writeGpif(bytes); }

void MotherBoardBase::programFpgaFromFlash(int first, int second) { fx3_->configFpgaFromFlash(first, second); }

void MotherBoardBase::startReaderWriter() { readerWriter_.start(); }

void MotherBoardBase::stopReaderWriter() { readerWriter_.stop(); }

void MotherBoardBase::readWrite()
{
    if (readerWriter_.isRunning())
        throw std::runtime_error("read_write steps the board link by hand: stop its reader/writer first "
                                 "(stop_reader_writer)");
    readerWriter_.singleShotReadWrite();
}

} // namespace motherBoard
