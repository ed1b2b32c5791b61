#pragma once
// A board whose FX3 has no firmware yet enumerates as the FX3 boot loader. This reads
// an FX3 boot image, downloads its sections into the FX3's RAM and starts it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "usb/LibUSBDevice.hpp"

namespace util {

// The sections of an FX3 boot image file: every byte from offset 4 on, once the file
// has been checked (at most 512 KiB, "CY", executable, firmware, sections within the
// file and a terminating section with its checksum word). Throws std::invalid_argument
// naming what is wrong.
std::vector<std::uint8_t> readFirmwareImage(const std::string& path);

} // namespace util

namespace fxtree {

inline constexpr std::uint16_t BootLoaderVendorId = 0x04B4;
inline constexpr std::uint16_t BootLoaderProductId = 0x00F3;
inline constexpr std::uint8_t BootLoaderRamRequest = 0xA0;
inline constexpr std::size_t BootLoaderChunkSize = 2048;
inline constexpr std::size_t MaxBootImageSize = 0x80000;
inline constexpr std::chrono::milliseconds BootLoaderTimeout{5000};

// Writes data into the FX3's RAM from address on, in chunks of at most 2048 bytes:
// 0 when every chunk was taken whole, -1 otherwise.
int fx3RamWrite(usb::LibUSBDevice& device, std::span<const std::uint8_t> data, std::uint32_t address,
                std::chrono::milliseconds timeout = BootLoaderTimeout);

class Fx3Boot {
public:
    static constexpr int RamWriteFailed = -3;
    static constexpr int ChecksumError = -4;

    explicit Fx3Boot(std::unique_ptr<usb::LibUSBDevice> device);

    // Downloads the image at path and starts it: 0, RamWriteFailed or ChecksumError.
    // A bad file throws std::invalid_argument before anything is sent; a second call
    // after a success throws std::runtime_error.
    int configure(const std::string& path);

    bool programmed() const { return programmed_; }
    // Time-out of each request to the boot loader.
    void setTimeout(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<usb::LibUSBDevice> device_;
    bool programmed_ = false;
    std::chrono::milliseconds timeout_ = BootLoaderTimeout;
};

} // namespace fxtree
