#include "fxtree/FxTreeDevice.hpp"
#include "util/Output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace fxtree {

namespace {

std::array<std::uint8_t, 8> twoWords(std::uint32_t first, std::uint32_t second)
{
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(second >> (8 * i));
    }
    return bytes;
}

std::uint32_t checkedLength(std::size_t size, const char* what)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument(std::string(what) + " is longer than 4 GiB");
    return static_cast<std::uint32_t>(size);
}

void checkNotNegative(long long value, const char* what)
{
    if (value < 0) throw std::invalid_argument(std::string(what) + " must not be negative: " + std::to_string(value));
}

void printProgress(const char* label, std::size_t total, std::size_t remaining)
{
    const auto percent = static_cast<unsigned long long>(total - remaining) * 100 / total;
    util::printWhole(util::standardOutput(), '\r', label, percent, '%');
}

} // namespace

FxTreeDevice::FxTreeDevice(std::unique_ptr<usb::LibUSBDevice> device) : device_(std::move(device))
{
    if (!device_) throw std::invalid_argument("FxTreeDevice needs an opened USB device");
}

void FxTreeDevice::setTimeout(std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0 || timeout.count() > std::numeric_limits<int>::max())
        throw std::invalid_argument("time-out must be between 1 ms and " +
                                    std::to_string(std::numeric_limits<int>::max()) + " ms");
    timeoutMs_ = static_cast<int>(timeout.count());
}

void FxTreeDevice::cancelTransfers()
{
    device_->cancelTransfers();
}

void FxTreeDevice::cancelGpifTransfers()
{
    device_->cancelEndpointTransfers(GpifInEndpoint);
    device_->cancelEndpointTransfers(GpifOutEndpoint);
}

// A request that moves fewer bytes than it carries, or none at all, has failed.
void FxTreeDevice::send(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::span<const std::uint8_t> data, const char* failure)
{
    const int result = device_->controlWrite({VendorOut, request, value, index}, data, timeoutMs_);
    if (result < 0 || static_cast<std::size_t>(result) != data.size()) throw std::runtime_error(failure);
}

void FxTreeDevice::receive(std::uint8_t request, std::uint16_t value, std::span<std::uint8_t> buffer,
                           const char* failure)
{
    const int result = device_->controlRead({VendorIn, request, value, 0}, buffer, timeoutMs_);
    if (result < 0 || static_cast<std::size_t>(result) != buffer.size()) throw std::runtime_error(failure);
}

namespace {
int milliseconds(std::chrono::milliseconds timeout)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, std::numeric_limits<int>::max()));
}
} // namespace

bool FxTreeDevice::writeGpif(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty()) return false;
    const int result = writeGpifBytes(bytes, timeout());
    return result >= 0 && static_cast<std::size_t>(result) == bytes.size();
}

std::vector<std::uint8_t> FxTreeDevice::readGpif(int length)
{
    checkNotNegative(length, "GPIF read length");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
    readGpifInto(bytes, timeout());
    return bytes;
}

int FxTreeDevice::readGpifInto(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout)
{
    return device_->bulkRead(GpifInEndpoint, buffer, milliseconds(timeout));
}

int FxTreeDevice::writeGpifBytes(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout)
{
    return device_->bulkWrite(GpifOutEndpoint, bytes, milliseconds(timeout));
}

void FxTreeDevice::writeSpiFlash(const std::vector<std::uint8_t>& data, int flashAddress)
{
    checkNotNegative(flashAddress, "flash address");
    const auto announce = twoWords(checkedLength(data.size(), "flash data"), static_cast<std::uint32_t>(flashAddress));
    send(request::WriteFlash, 1, 0, announce, "Program Flash failed 1 : impossibile to send write control transfer");
    std::size_t sent = 0;
    while (sent < data.size()) {
        printProgress("Writing to flash: ", data.size(), data.size() - sent);
        const std::size_t chunk = std::min(ChunkSize, data.size() - sent);
        send(request::WriteFlash, 0, 0, std::span<const std::uint8_t>(data).subspan(sent, chunk),
             "Program Flash failed 2: impossibile to send write control transfer");
        sent += chunk;
    }
    util::writeWhole(util::standardOutput(), "\rWriting to flash: 100%\n");
}

std::vector<std::uint8_t> FxTreeDevice::readSpiFlash(int length, int flashAddress)
{
    checkNotNegative(length, "flash read length");
    checkNotNegative(flashAddress, "flash address");
    const auto total = static_cast<std::size_t>(length);
    const auto announce = twoWords(static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(flashAddress));
    send(request::ReadFlash, 1, 0, announce, "Read Flash failed: impossibile to send write control transfer");
    std::vector<std::uint8_t> result;
    // The length may come from the wire: memory grows with what the board sends, not with the request.
    result.reserve(std::min<std::size_t>(total, std::size_t{1} << 20));
    std::array<std::uint8_t, ChunkSize> scratch{};
    while (result.size() < total) {
        printProgress("Reading from flash: ", total, total - result.size());
        const std::size_t chunk = std::min(ChunkSize, total - result.size());
        receive(request::ReadFlash, 0, std::span<std::uint8_t>(scratch.data(), chunk),
                "Program Flash failed: impossibile to send read control transfer");
        result.insert(result.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(chunk));
    }
    util::writeWhole(util::standardOutput(), "\rReading from flash: 100%\n");
    return result;
}

void FxTreeDevice::eraseSpiFlash(int sectorNumber)
{
    // The sector travels in the 16-bit index; a larger number would erase another sector.
    if (sectorNumber < 0 || sectorNumber > 0xFFFF)
        throw std::invalid_argument("flash sector must be between 0 and 65535: " + std::to_string(sectorNumber));
    send(request::EraseFlash, 1, static_cast<std::uint16_t>(sectorNumber), {},
         "Erase Flash failed: impossible to send write control transfer");
}

void FxTreeDevice::programFpgaPc(const std::vector<std::uint8_t>& bitstream)
{
    const auto length = checkedLength(bitstream.size(), "FPGA bitstream");
    send(request::ProgramFpga, 1, 0, twoWords(length, length), "FPGA PROGRAM: impossible to send write control transfer");
    for (std::size_t sent = 0; sent < bitstream.size(); sent += ChunkSize) {
        const std::size_t chunk = std::min(ChunkSize, bitstream.size() - sent);
        send(request::ProgramFpga, 0, 0, std::span<const std::uint8_t>(bitstream).subspan(sent, chunk),
             "Program FPGA failed: impossible to send write control transfer");
    }
}

void FxTreeDevice::configFpgaFromFlash(int first, int second)
{
    // The two words are the firmware's; they are sent as unsigned 32-bit values.
    const auto command = twoWords(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second) + 5u);
    send(request::FpgaFromFlash, 1, 0, command, "FPGA FLASH: impossible to send write control transfer");
    std::array<std::uint8_t, 8> completion{};
    device_->controlRead({VendorIn, request::FpgaFromFlashDone, 1, 0}, completion, timeoutMs_);
}

void FxTreeDevice::resetFpgaFromPc()
{
    send(request::ResetFpga, 1, 0, {}, "Reset FPGA failed: impossible to send write control transfer");
}

std::uint8_t FxTreeDevice::getDaughterBoardChipSetId()
{
    std::array<std::uint8_t, 1> id{0};
    receive(request::ChipSetId, 1, id,
            "Get daughter board chip set ID failed: impossible to send read control transfer");
    return id[0];
}

std::uint8_t FxTreeDevice::requestFx3Status()
{
    std::array<std::uint8_t, 1> status{0};
    receive(request::Fx3Status, 1, status, "Get fx3 status failed: impossible to send read control transfer");
    return status[0];
}

} // namespace fxtree
