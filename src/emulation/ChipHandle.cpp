/*
 * Forwards the calls of a program to one emulated chip, converting only where the caller's types
 * differ from the chip's. The handle holds no state but its shared pointer to the chip and takes
 * no lock of its own, since ChipModule locks inside its methods.
 */
#include "emulation/ChipHandle.hpp"

#include <limits>
#include <stdexcept>

#include "emulation/PluggedUsbDevice.hpp"

namespace emulation {

ChipHandle::ChipHandle(std::shared_ptr<ChipModule> chip) : chip_(std::move(chip))
{
    // The other methods dereference chip_ without a check, so a null chip has to stop here.
    if (!chip_) throw std::invalid_argument("no chip");
}

ChipHandle::~ChipHandle() = default;

std::chrono::milliseconds ChipHandle::timeout(int timeoutMs)
{
    // Both waits pass through here. A time-out of 0 is in range and asks whether the count is
    // reached already.
    return std::chrono::milliseconds(inRange<int>(timeoutMs, 0, std::numeric_limits<int>::max(), "time-out"));
}

int ChipHandle::moduleId() const { return static_cast<int>(chip_->moduleId()); }

std::uint64_t ChipHandle::packetsReceived() const { return chip_->statistics().packets; }

bool ChipHandle::awaitPackets(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitPackets(n, timeout(timeoutMs));
}

std::uint64_t ChipHandle::inputWordCount() const { return chip_->statistics().inputWords; }

bool ChipHandle::awaitInputWords(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitInputWords(n, timeout(timeoutMs));
}

std::vector<std::uint16_t> ChipHandle::routeValues() const { return chip_->routeValues(); }

std::vector<std::uint16_t> ChipHandle::moduleRegisterWrites() const
{
    // Address and value alternate, so the list is twice as long as the number of writes: (16, 5),
    // (17, 6) becomes 16, 5, 17, 6.
    std::vector<std::uint16_t> flat;
    for (const auto& [address, value] : chip_->moduleRegisterWrites()) {
        flat.push_back(address);
        flat.push_back(value);
    }
    return flat;
}

std::vector<std::uint16_t> ChipHandle::actions() const { return chip_->actions(); }

std::uint64_t ChipHandle::protocolErrors() const { return chip_->statistics().protocolErrors; }

// Reads its own snapshot, so an error may arrive between this call and protocolErrors.
std::string ChipHandle::lastProtocolError() const { return chip_->statistics().lastProtocolError; }

void ChipHandle::keepRecords(bool keep) { chip_->keepRecords(keep); }

void ChipHandle::play(const std::vector<std::uint64_t>& words, double eventsPerSecond, std::uint64_t repetitions,
                      bool stampTimes)
{
    chip_->play(words, eventsPerSecond, repetitions, stampTimes);
}

void ChipHandle::stopOutput() { chip_->stopOutput(); }

std::uint64_t ChipHandle::wordsEmitted() const { return chip_->wordsEmitted(); }

void ChipHandle::packRandomly(std::uint64_t seed) { chip_->packRandomly(seed); }

void ChipHandle::packFully() { chip_->packFully(); }

} // namespace emulation
