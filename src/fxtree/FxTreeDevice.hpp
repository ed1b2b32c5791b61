#pragma once
// The services of an FX3 board's firmware: its vendor requests (chip-set id, status,
// SPI flash, FPGA loading) and the two GPIF bulk endpoints of the board link.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "usb/LibUSBDevice.hpp"

namespace fxtree {

// GPIF endpoints of the board link.
inline constexpr std::uint8_t GpifOutEndpoint = 0x01;
inline constexpr std::uint8_t GpifInEndpoint = 0x81;

// Vendor requests of the FX3 firmware.
namespace request {
inline constexpr std::uint8_t ChipSetId = 0xA0;
inline constexpr std::uint8_t Fx3Status = 0xA5;
inline constexpr std::uint8_t EraseFlash = 0xB0;
inline constexpr std::uint8_t WriteFlash = 0xB1;
inline constexpr std::uint8_t ReadFlash = 0xB2;
inline constexpr std::uint8_t ProgramFpga = 0xC0;
inline constexpr std::uint8_t FpgaFromFlash = 0xC1;
inline constexpr std::uint8_t FpgaFromFlashDone = 0xC2;
inline constexpr std::uint8_t ResetFpga = 0xC3;
} // namespace request

inline constexpr std::uint8_t VendorOut = 0x40; // vendor request, host to device, device recipient
inline constexpr std::uint8_t VendorIn = 0xC0;  // vendor request, device to host, device recipient
inline constexpr std::size_t ChunkSize = 2048;  // data stage of one flash or FPGA chunk
inline constexpr std::chrono::milliseconds DefaultTimeout{2000};

class FxTreeDevice {
public:
    explicit FxTreeDevice(std::unique_ptr<usb::LibUSBDevice> device);
    FxTreeDevice(FxTreeDevice&&) noexcept = default;
    FxTreeDevice& operator=(FxTreeDevice&&) noexcept = default;
    FxTreeDevice(const FxTreeDevice&) = delete;
    FxTreeDevice& operator=(const FxTreeDevice&) = delete;

    // True only when the whole buffer went out; an empty buffer sends nothing.
    bool writeGpif(const std::vector<std::uint8_t>& bytes);
    // Exactly length bytes; what the board did not send stays zero.
    std::vector<std::uint8_t> readGpif(int length);
    // One transfer each way with its own time-out: the bytes moved, or a negative
    // result (usb/UsbTypes.hpp). What the link reads and writes through.
    int readGpifInto(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout);
    int writeGpifBytes(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);

    // Requests throw std::runtime_error with a text naming the request when the
    // board fails them, moves fewer bytes than asked, or does not answer in time.
    void writeSpiFlash(const std::vector<std::uint8_t>& data, int flashAddress);
    std::vector<std::uint8_t> readSpiFlash(int length, int flashAddress);
    void eraseSpiFlash(int sectorNumber);
    void programFpgaPc(const std::vector<std::uint8_t>& bitstream);
    void configFpgaFromFlash(int first, int second);
    void resetFpgaFromPc();
    std::uint8_t getDaughterBoardChipSetId();
    std::uint8_t requestFx3Status();

    // Time-out of each request and GPIF transfer.
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(timeoutMs_); }

    // Ends the transfers in flight at once, or only the GPIF transfers (a link read
    // waiting on a silent board), leaving a vendor request of another thread alone.
    void cancelTransfers();
    void cancelGpifTransfers();

    usb::LibUSBDevice& usbDevice() { return *device_; }

private:
    void send(std::uint8_t request, std::uint16_t value, std::uint16_t index, std::span<const std::uint8_t> data,
              const char* failure);
    void receive(std::uint8_t request, std::uint16_t value, std::span<std::uint8_t> buffer, const char* failure);

    std::unique_ptr<usb::LibUSBDevice> device_;
    int timeoutMs_ = static_cast<int>(DefaultTimeout.count());
};

} // namespace fxtree
