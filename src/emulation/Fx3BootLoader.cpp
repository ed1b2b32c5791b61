/*
 * Keeps a log of the accepted RAM writes and answers queries about memory from that log, holding
 * no image of the RAM. Control writes extend the log until a request without data sets the start
 * address, and from then on they fail. One mutex guards both the log and the start address.
 */
#include "emulation/Fx3BootLoader.hpp"
#include "emulation/Wire.hpp"

#include <algorithm>

namespace emulation {

namespace {
constexpr std::uint8_t RamRequest = 0xA0;
} // namespace

Fx3BootLoader::Fx3BootLoader(std::string serialNumber)
    : EmulatedUsbDevice(usb::VendorId(Fx3BootLoaderVendorId), usb::ProductId(Fx3BootLoaderProductId),
                        std::move(serialNumber))
{
}

std::vector<Fx3BootLoader::RamWrite> Fx3BootLoader::ramWrites() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::uint8_t> Fx3BootLoader::readRam(std::uint32_t address, std::size_t length) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> bytes(length, 0);
    const std::uint64_t begin = address;
    const std::uint64_t end = begin + length;
    // The writes are replayed in the order they came, so where two overlap the later one wins.
    // Reading 8 bytes at 0x100 after a 4-byte write at 0x104 fills bytes 4 to 7.
    for (const auto& write : writes_) {
        const std::uint64_t from = std::max<std::uint64_t>(begin, write.address);
        const std::uint64_t to = std::min<std::uint64_t>(end, write.address + std::uint64_t{write.bytes.size()});
        for (std::uint64_t at = from; at < to; ++at) bytes[at - begin] = write.bytes[at - write.address];
    }
    return bytes;
}

std::optional<std::uint32_t> Fx3BootLoader::startAddress() const
{
    std::lock_guard lock(mutex_);
    return start_;
}

int Fx3BootLoader::handleControlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                                      const TransferScope&)
{
    std::lock_guard lock(mutex_);
    // Index 0x4000 with value 0x0100 gives address 0x40000100. The range check below adds in 64
    // bits, so a sum past 32 bits cannot wrap.
    const std::uint32_t address = static_cast<std::uint32_t>(setup.index) << 16 | setup.value;
    // Once started, the FX3 runs its new firmware and the boot loader answers no more.
    if (start_ || setup.requestType != VendorOut || setup.request != RamRequest || data.size() > MaxChunk ||
        std::uint64_t{address} + data.size() > (std::uint64_t{1} << 32))
        return usb::TransferFailed;
    if (data.empty()) {
        start_ = address;
        return 0;
    }
    writes_.push_back({address, std::vector<std::uint8_t>(data.begin(), data.end())});
    return static_cast<int>(data.size());
}

int Fx3BootLoader::handleControlRead(const usb::USBSetupPacket&, std::span<std::uint8_t>, const TransferScope&)
{
    return usb::TransferFailed;
}

} // namespace emulation
