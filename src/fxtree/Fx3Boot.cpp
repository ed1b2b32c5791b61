#include "fxtree/Fx3Boot.hpp"

#include "fxtree/FxTreeDevice.hpp"
#include "kestrum/base/PeerText.hpp"
#include "util/RegularFile.hpp"
#include "util/Output.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace {

std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Every section must lie within the file and the image must end with its terminating
// section: a truncated image is refused before anything reaches the FX3.
void checkSections(const std::vector<std::uint8_t>& sections)
{
    std::size_t at = 0;
    while (at < sections.size()) {
        if (sections.size() - at < 8) throw std::invalid_argument("Error: Image ends inside a section header");
        const std::uint64_t words = wordAt(sections, at);
        const std::uint64_t address = wordAt(sections, at + 4);
        at += 8;
        if (words == 0) {
            if (sections.size() - at < 4) throw std::invalid_argument("Error: Image ends before its checksum");
            return;
        }
        if (words * 4 > sections.size() - at)
            throw std::invalid_argument("Error: Image section runs past the end of the file");
        if (address + words * 4 > (std::uint64_t{1} << 32))
            throw std::invalid_argument("Error: Image section runs past the end of the FX3's address space");
        at += static_cast<std::size_t>(words * 4);
    }
    throw std::invalid_argument("Error: Image has no terminating section");
}

} // namespace

namespace util {

std::vector<std::uint8_t> readFirmwareImage(const std::string& path)
{
    // Only a regular file: a directory, a pipe or a device could read as empty or never end.
    FileRead read = readRegularFile(path, fxtree::MaxBootImageSize);
    if (read.refusal == FileRefusal::tooLarge)
        throw std::invalid_argument("Error: File size exceeds maximum firmware image size");
    if (!read) throw std::invalid_argument("Error: Cannot open the firmware image " + kestrum::bounded(path));
    std::vector<std::uint8_t> bytes = std::move(read.bytes);
    if (bytes.size() < 4) throw std::invalid_argument("Error: Image is shorter than its 4-byte header");
    if (bytes[0] != 'C' || bytes[1] != 'Y') throw std::invalid_argument("Error: Image does not have CY at start");
    if (bytes[2] & 0x01) throw std::invalid_argument("Error: file is not marked executable\n");
    if (bytes[3] != 0xB0) throw std::invalid_argument("Error: file is not marked as firmware\n");
    bytes.erase(bytes.begin(), bytes.begin() + 4);
    checkSections(bytes);
    return bytes;
}

} // namespace util

namespace fxtree {

namespace {

// Never 0: libusb reads 0 as no timeout at all.
int finiteMilliseconds(std::chrono::milliseconds timeout)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, std::numeric_limits<int>::max()));
}

} // namespace

int fx3RamWrite(usb::LibUSBDevice& device, std::span<const std::uint8_t> data, std::uint32_t address,
                std::chrono::milliseconds timeout)
{
    for (std::size_t start = 0; start < data.size(); start += BootLoaderChunkSize) {
        const std::size_t size = std::min(BootLoaderChunkSize, data.size() - start);
        util::printWhole(util::standardOutput(), "start = ", start, " end = ", start + size, " size = ", size, "\n");
        const usb::USBSetupPacket setup{VendorOut, BootLoaderRamRequest, static_cast<std::uint16_t>(address & 0xFFFF),
                                        static_cast<std::uint16_t>(address >> 16)};
        const int result = device.controlWrite(setup, data.subspan(start, size), finiteMilliseconds(timeout));
        util::printWhole(util::standardOutput(), "r = ", result, "\n");
        if (result < 0 || static_cast<std::size_t>(result) != size) {
            util::writeWhole(util::standardError(), "Error: Vendor write to FX3 RAM failed\n");
            return -1;
        }
        address += static_cast<std::uint32_t>(size);
    }
    return 0;
}

Fx3Boot::Fx3Boot(std::unique_ptr<usb::LibUSBDevice> device) : device_(std::move(device))
{
    if (!device_) throw std::invalid_argument("Fx3Boot needs an opened boot-loader device");
}

void Fx3Boot::setTimeout(std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0 || timeout.count() > std::numeric_limits<int>::max())
        throw std::invalid_argument("time-out must be between 1 ms and " +
                                    std::to_string(std::numeric_limits<int>::max()) + " ms");
    timeout_ = timeout;
}

int Fx3Boot::configure(const std::string& path)
{
    if (programmed_) throw std::runtime_error("Error: Device has already been programmed");
    const auto sections = util::readFirmwareImage(path);

    // The reader has checked that every section lies within the bytes and that the
    // terminating section is there.
    std::uint32_t sum = 0;
    std::size_t at = 0;
    while (true) {
        const std::uint32_t words = wordAt(sections, at);
        const std::uint32_t address = wordAt(sections, at + 4);
        at += 8;
        if (words == 0) {
            if (sum != wordAt(sections, at)) {
                util::writeWhole(util::standardError(), "Error: Checksum error in firmware binary\n");
                return ChecksumError;
            }
            const usb::USBSetupPacket start{VendorOut, BootLoaderRamRequest, static_cast<std::uint16_t>(address & 0xFFFF),
                                            static_cast<std::uint16_t>(address >> 16)};
            // The FX3 often jumps to the new firmware before it acknowledges the request.
            const int result = device_->controlWrite(start, {}, finiteMilliseconds(timeout_));
            if (result != 0) util::printWhole(util::standardOutput(), "Info: Ignored error in control transfer: ", result, "\n");
            break;
        }
        const std::size_t length = static_cast<std::size_t>(words) * 4;
        for (std::size_t i = 0; i < length; i += 4) sum += wordAt(sections, at + i);
        if (fx3RamWrite(*device_, std::span<const std::uint8_t>(sections).subspan(at, length), address, timeout_) != 0) {
            util::writeWhole(util::standardError(), "Error: Failed to download data to FX3 RAM\n");
            return RamWriteFailed;
        }
        at += length;
    }
    programmed_ = true;
    return 0;
}

} // namespace fxtree
