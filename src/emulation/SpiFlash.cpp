/*
 * Models a flash memory as a sparse map of sectors, in which a sector without an entry reads as
 * all 0xFF. Programming creates entries and erasing drops them, so blank areas cost no storage.
 * One mutex guards the sectors, the erase log and the byte count. Ranges are checked before
 * anything is changed.
 */
#include "emulation/SpiFlash.hpp"

#include <algorithm>
#include <stdexcept>

namespace emulation {

bool SpiFlash::eraseSector(unsigned sector)
{
    if (sector >= Sectors) return false;
    std::lock_guard lock(mutex_);
    sectors_.erase(sector);
    // Logged even when the sector was already blank, so repeated erases show up as duplicates.
    eraseLog_.push_back(sector);
    return true;
}

bool SpiFlash::program(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    if (!inRange(address, bytes.size())) return false;
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t at = address + done;
        const auto sector = static_cast<unsigned>(at / SectorSize);
        const std::size_t offset = at % SectorSize;
        // Each pass stops at a sector's end: 25 bytes starting 10 before it give n = 10, then the
        // remaining 15 start at offset 0 of the next sector.
        const std::size_t n = std::min(SectorSize - offset, bytes.size() - done);
        auto& stored = sectors_[sector];
        if (!stored) {
            stored = std::make_unique<Sector>();
            stored->fill(0xFF);
        }
        // Programming can only clear bits: 0x3C over a stored 0xF0 leaves 0x30, and setting a bit
        // again takes a sector erase.
        for (std::size_t i = 0; i < n; ++i) (*stored)[offset + i] &= bytes[done + i];
        done += n;
    }
    bytesProgrammed_ += bytes.size();
    return true;
}

bool SpiFlash::read(std::uint32_t address, std::span<std::uint8_t> into) const
{
    if (!inRange(address, into.size())) return false;
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t at = address + done;
        const auto sector = static_cast<unsigned>(at / SectorSize);
        const std::size_t offset = at % SectorSize;
        const std::size_t n = std::min(SectorSize - offset, into.size() - done);
        // Looked up with find, because operator[] would insert an entry and cannot be used in a
        // const method.
        const auto stored = sectors_.find(sector);
        if (stored == sectors_.end()) std::fill_n(into.begin() + done, n, 0xFF);
        else std::copy_n(stored->second->begin() + offset, n, into.begin() + done);
        done += n;
    }
    return true;
}

std::vector<std::uint8_t> SpiFlash::read(std::uint32_t address, std::size_t length) const
{
    // Throws where the span overload returns false, and does so before allocating the buffer. That
    // overload takes the mutex itself, so it is not held here.
    if (!inRange(address, length)) throw std::out_of_range("flash read past the end of the 16 MiB flash");
    std::vector<std::uint8_t> bytes(length);
    read(address, std::span<std::uint8_t>(bytes));
    return bytes;
}

std::vector<unsigned> SpiFlash::eraseLog() const
{
    std::lock_guard lock(mutex_);
    return eraseLog_;
}

std::uint64_t SpiFlash::bytesProgrammed() const
{
    std::lock_guard lock(mutex_);
    return bytesProgrammed_;
}

} // namespace emulation
