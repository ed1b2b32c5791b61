#pragma once
// An Opal Kelly FPGA module reached over raw USB: the vendor requests and bulk
// transfers of the module's USB protocol that the boards need. It configures the FPGA
// from a Xilinx bit file, keeps host copies of the 32 wire-in and 32 wire-out words
// and exchanges them with the module, and moves data through block pipes.
//
// Failures come back as false or as an empty vector; nothing here throws except
// construction without a device.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "usb/LibUSBDevice.hpp"

namespace opalkelly {

inline constexpr std::size_t wireCount = 32;
inline constexpr int firstWireOut = 0x20;
inline constexpr std::size_t wireBytes = wireCount * 4;

inline constexpr std::uint8_t vendorOut = 0x40;
inline constexpr std::uint8_t vendorIn = 0xC0;
inline constexpr std::uint8_t configurationRequest = 0xC0;
inline constexpr std::uint8_t wireInRequest = 0xC2;
inline constexpr std::uint8_t wireOutRequest = 0xC3;
inline constexpr std::uint8_t pipeSetupRequest = 0xC6;
inline constexpr std::uint16_t pipeInSetupValue = 0;
inline constexpr std::uint16_t pipeOutSetupValue = 1;

inline constexpr std::uint8_t configurationEndpoint = 0x01;
inline constexpr std::uint8_t pipeInEndpoint = 0x02;
inline constexpr std::uint8_t pipeOutEndpoint = 0x82;

inline constexpr std::size_t configurationSetupBytes = 4096;
inline constexpr std::uint32_t configurationMagic = 0xBE097C3D;
inline constexpr std::size_t configurationChunkBytes = 16384;

inline constexpr std::size_t pipeSetupBytes = 32;
inline constexpr std::size_t maxPipeInChunk = 1024;
inline constexpr std::size_t maxPipeOutChunk = 16384;
inline constexpr std::uint8_t firstPipeIn = 0x80, lastPipeIn = 0x9F;
inline constexpr std::uint8_t firstPipeOut = 0xA0, lastPipeOut = 0xBF;

inline constexpr std::chrono::milliseconds defaultTransferTimeout{2000};
// The module's settling time before and after the configuration set-up.
inline constexpr std::chrono::milliseconds defaultConfigurationPause{500};

// The largest bit file a module is loaded from. The largest FPGA on an Opal Kelly
// module, a Kintex UltraScale KU115, takes a bitstream of under 50 MB; 64 MiB holds
// it with its header and room to spare, and its configuration data (four bytes a
// byte) stays within what the set-up block's 32-bit length announces.
inline constexpr std::uint64_t maxBitFileBytes = std::uint64_t{64} << 20;
static_assert(maxBitFileBytes * 4 <= 0xFFFFFFFFu);

using PipeSetup = std::array<std::uint8_t, pipeSetupBytes>;

// The model of every pipe set-up block, made once.
const PipeSetup& pipeSetupTemplate();
// A copy of the template with the transfer's length (bytes 0-1), the block size
// (bytes 4-5) and the pipe address (byte 14).
PipeSetup makePipeSetup(std::uint16_t length, std::uint16_t blockSize, std::uint8_t address);

// The bitstream of a Xilinx bit file: its bytes from the first 0xFF to the end. Empty,
// after a log line saying why, when the path names no regular file or one larger than
// maxBitFileBytes (neither is read), when the file cannot be read, or when it holds
// no 0xFF.
std::vector<std::uint8_t> readBitstreamFromBitFile(const std::string& path);
// Each byte of the bitstream as the four bytes 00 b 00 00, into `into` (four times
// the bitstream's size).
void expandBitstream(std::span<const std::uint8_t> bitstream, std::span<std::uint8_t> into);
// The configuration data of a Xilinx bit file: its bitstream (readBitstreamFromBitFile)
// expanded. Empty where that is empty.
std::vector<std::uint8_t> readConfigBytesFromBitFile(const std::string& path);
// The 4096-byte configuration set-up block for that much configuration data.
std::vector<std::uint8_t> generateFlashSetupBytes(std::uint32_t length);
// Sends the range to the endpoint in bulk transfers of blockSize bytes (the last one
// shorter). False when blockSize is not positive or a transfer moves less than its
// length: the rest is not sent.
bool usbBlockWrite(usb::LibUSBDevice& device, std::uint8_t endpoint, std::span<const std::uint8_t> data, int blockSize,
                   std::chrono::milliseconds timeout = defaultTransferTimeout);
// Loads configuration data into the FPGA: the set-up block, then the data in
// 16 KiB transfers, with the module's settling pause before and after the set-up.
// False, with nothing sent, for empty data or data too long to announce; false when
// the set-up or a data transfer moves less than its length.
bool opkFlashDevice(usb::LibUSBDevice& device, const std::vector<std::uint8_t>& data,
                    std::chrono::milliseconds pause = defaultConfigurationPause,
                    std::chrono::milliseconds timeout = defaultTransferTimeout);
// The same transfers as opkFlashDevice of the bitstream's configuration data, made a
// transfer at a time: the data is never whole in memory.
bool opkFlashBitstream(usb::LibUSBDevice& device, std::span<const std::uint8_t> bitstream,
                       std::chrono::milliseconds pause = defaultConfigurationPause,
                       std::chrono::milliseconds timeout = defaultTransferTimeout);

class OpalKellyDevice {
public:
    // Takes the opened device over; with a path, configures the FPGA from it (the
    // outcome is not reported: call configure for that). std::invalid_argument
    // without a device.
    explicit OpalKellyDevice(std::unique_ptr<usb::LibUSBDevice> device, const std::string& bitFilePath = {});
    OpalKellyDevice(const OpalKellyDevice&) = delete;
    OpalKellyDevice& operator=(const OpalKellyDevice&) = delete;
    ~OpalKellyDevice();

    // Whether the bit file's configuration reached the FPGA. A path that
    // readBitstreamFromBitFile refuses, or a file without 0xFF, leaves the FPGA untouched.
    bool configure(const std::string& bitFilePath);

    // Sets the host copy of wire-in word index (0 to 31); other indices change nothing.
    // The module sees it at the next updateWireIns.
    void wireInWrite(int index, std::uint32_t value);
    // Sends all 32 wire-in words; true when all 128 bytes went.
    bool updateWireIns();
    // Reads all 32 wire-out words; true, and the host copy replaced, when all 128 bytes
    // came. A short read leaves the copy as it was.
    bool updateWireOuts();
    // The host copy of wire-out word index (32 to 63); 0 for any other index.
    std::uint32_t wireOutRead(int index) const;

    // Sends data to a pipe-in (0x80 to 0x9F) in chunks of at most 1 KiB, each announced
    // by a set-up block. False, with nothing sent, unless the block size is 1 to 1024
    // and the length a multiple of it; false when a transfer moves less than its length.
    bool writeToBlockPipeIn(std::uint8_t address, int blockSize, std::span<const std::uint8_t> data);
    // Reads length bytes from a pipe-out (0xA0 to 0xBF) in chunks of at most 16 KiB,
    // each announced by a set-up block. Empty, with nothing sent, unless the block size
    // is 1 to 16384 and the length a positive multiple of it; empty on any shortfall.
    std::vector<std::uint8_t> readFromBlockPipeOut(int address, int blockSize, int length);
    // The same into a buffer whose size is the length: false where the other is empty.
    // Bytes past a shortfall are not the module's and must not be used.
    bool readFromBlockPipeOut(int address, int blockSize, std::span<std::uint8_t> into);

    // Ends the pipes' bulk transfers in flight (they fail), so that a link thread stops
    // at once; control transfers, such as the wires', are left alone.
    void cancelPipeTransfers();

    // Every transfer waits at most this long (2000 ms unless set).
    void setTransferTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds transferTimeout() const;
    // The settling pause of configure (500 ms unless set).
    void setConfigurationPause(std::chrono::milliseconds pause);

    usb::LibUSBDevice& usbDevice() { return *device_; }

private:
    int timeoutMs() const;

    std::unique_ptr<usb::LibUSBDevice> device_;
    std::vector<std::uint32_t> wireIns_;
    std::vector<std::uint32_t> wireOuts_;
    std::atomic<std::int64_t> timeoutMs_{defaultTransferTimeout.count()};
    std::atomic<std::int64_t> configurationPauseMs_{defaultConfigurationPause.count()};
};

} // namespace opalkelly
