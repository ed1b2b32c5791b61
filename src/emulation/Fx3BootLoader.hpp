#pragma once
// An emulated FX3 boot loader: the FX3 of a board without firmware. It takes RAM
// writes (vendor request 0xA0 with the address in value and index) and the start
// request (the same request without data), and records both.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulation/EmulatedUsbDevice.hpp"

namespace emulation {

inline constexpr std::uint16_t Fx3BootLoaderVendorId = 0x04B4;
inline constexpr std::uint16_t Fx3BootLoaderProductId = 0x00F3;

class Fx3BootLoader : public EmulatedUsbDevice {
public:
    struct RamWrite {
        std::uint32_t address = 0;
        std::vector<std::uint8_t> bytes;
    };

    // The largest data stage one request takes.
    static constexpr std::size_t MaxChunk = 4096;

    explicit Fx3BootLoader(std::string serialNumber);

    // Every RAM write taken, in order.
    std::vector<RamWrite> ramWrites() const;
    // RAM as the writes left it; bytes never written read as 0.
    std::vector<std::uint8_t> readRam(std::uint32_t address, std::size_t length) const;
    // The entry address of the start request, once one came.
    std::optional<std::uint32_t> startAddress() const;

protected:
    int handleControlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                           const TransferScope& scope) override;
    int handleControlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer,
                          const TransferScope& scope) override;

private:
    mutable std::mutex mutex_;
    std::vector<RamWrite> writes_;
    std::optional<std::uint32_t> start_;
};

} // namespace emulation
