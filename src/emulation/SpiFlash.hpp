#pragma once
// The SPI NOR flash of an emulated FX3 board: 16 MiB in 64 KiB sectors, erased to
// 0xFF. Programming can only clear bits (a byte written twice without an erase
// holds the AND of both), as on the real part. Sectors take memory only once written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace emulation {

class SpiFlash {
public:
    static constexpr std::size_t Size = 16u << 20;
    static constexpr std::size_t SectorSize = 64u << 10;
    static constexpr unsigned Sectors = Size / SectorSize;

    // False, and nothing changes, for a sector or a range past the end.
    bool eraseSector(unsigned sector);
    bool program(std::uint32_t address, std::span<const std::uint8_t> bytes);
    bool read(std::uint32_t address, std::span<std::uint8_t> into) const;
    std::vector<std::uint8_t> read(std::uint32_t address, std::size_t length) const;

    // Every sector erased so far, in order.
    std::vector<unsigned> eraseLog() const;
    std::uint64_t bytesProgrammed() const;

private:
    using Sector = std::array<std::uint8_t, SectorSize>;
    static bool inRange(std::uint32_t address, std::size_t length)
    {
        return address <= Size && length <= Size - address;
    }

    mutable std::mutex mutex_;
    std::map<unsigned, std::unique_ptr<Sector>> sectors_; // absent: erased
    std::vector<unsigned> eraseLog_;
    std::uint64_t bytesProgrammed_ = 0;
};

} // namespace emulation
