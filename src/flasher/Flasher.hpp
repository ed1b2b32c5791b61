#pragma once
// The firmware flasher: writes firmware containers into the FX3 and FPGA boot areas
// of an FX3 board's SPI flash, loads the FPGA from one, reads back what flash holds,
// shows and makes containers, and starts a board whose FX3 has no firmware yet.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace flasher {

// The firmware container: a 54-byte header, then the image.
namespace container {
inline constexpr std::string_view Tag = "vorlinta";
inline constexpr std::uint8_t HeaderType = 1;
inline constexpr std::size_t DigestLength = 32;
inline constexpr std::size_t HeaderSize = 22 + DigestLength;
inline constexpr std::size_t VersionOffset = 10; // four u16: major, minor, patch, last number
inline constexpr std::size_t ImageSizeOffset = 18;
inline constexpr std::size_t DigestOffset = 22;
} // namespace container

// The SPI flash of the FX3 boards.
namespace layout {
inline constexpr std::uint32_t FlashSize = 0x1000000;
inline constexpr std::uint32_t SectorSize = 0x10000;
inline constexpr std::uint32_t Fx3ImageAddress = 0x000000;
inline constexpr std::uint32_t Fx3InfoAddress = 0x300000;
inline constexpr std::uint32_t FpgaImageAddress = 0x400100;
inline constexpr std::uint32_t FpgaInfoAddress = 0x3FFFFB;
} // namespace layout

// Ids the FX3 boards enumerate with once their FX3 runs its firmware.
inline constexpr std::uint16_t Fx3VendorId = 0x04B4;
inline constexpr std::uint16_t DevKitProductId = 0x5BC1;
inline constexpr std::uint16_t MotherBoardProductId = 0x5BC2;

struct Settings {
    // Pause between two status questions while the FX3 is busy.
    std::chrono::milliseconds statusPollInterval{10};
    // Longest wait for the FX3 to finish one erase, write or FPGA load.
    std::chrono::milliseconds statusWaitLimit{60000};
    // Time-out of each request to an FX3 board and to the boot loader.
    std::chrono::milliseconds requestTimeout{2000};
    std::chrono::milliseconds bootLoaderTimeout{5000};
    // Where the choice among several boards is read. Null: standard input, and only
    // when it is a terminal; without one nothing is chosen and the run fails.
    std::istream* boardChoice = nullptr;
};

Settings settings();
void setSettings(const Settings& settings);

// Runs the commands of a command line ("-h" for the list): 0 when every command ran,
// -1 when the run ended on an error, after its message. Nothing is erased before the
// image to be written has been checked. Failures of the board's requests throw
// std::runtime_error.
int flashFirmware(const std::string& commandLine);

// Starts the board whose FX3 boot loader is the only one connected with the FX3 boot
// image at path: 0 when the image was downloaded and started, -1 otherwise. A bad
// image throws std::invalid_argument before anything is sent.
int flashEmptyDevKit(const std::string& path);

} // namespace flasher
