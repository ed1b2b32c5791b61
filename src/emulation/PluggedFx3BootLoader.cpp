/*
 * Turns the state of an emulated boot loader into plain numbers and lists, and plain numbers into
 * fault switches on it. The handle stores no results: it asks the shared device afresh on every
 * call, so answers follow what the host has done since. plugFx3BootLoader builds the device, puts
 * it on the bus and hands back the handle.
 */
#include "emulation/PluggedFx3BootLoader.hpp"

#include <limits>
#include <stdexcept>

#include "emulation/EmulatedBus.hpp"

namespace emulation {

namespace {

constexpr int MaxRamRead = 1 << 20;

} // namespace

// The base is initialised first and gets a copy of the pointer; moving it there would leave
// loader_ empty.
PluggedFx3BootLoader::PluggedFx3BootLoader(std::shared_ptr<Fx3BootLoader> loader)
    : PluggedUsbDevice(loader, "no boot loader"), loader_(std::move(loader))
{
}

std::vector<std::uint32_t> PluggedFx3BootLoader::ramWriteAddresses() const
{
    std::vector<std::uint32_t> addresses;
    for (const auto& write : loader_->ramWrites()) addresses.push_back(write.address);
    return addresses;
}

std::vector<std::uint32_t> PluggedFx3BootLoader::ramWriteSizes() const
{
    std::vector<std::uint32_t> sizes;
    for (const auto& write : loader_->ramWrites()) sizes.push_back(static_cast<std::uint32_t>(write.bytes.size()));
    return sizes;
}

std::vector<std::uint8_t> PluggedFx3BootLoader::readRam(std::int64_t address, int length) const
{
    // The 64-bit parameter lets a negative address be refused instead of wrapping to a high one.
    const auto at = inRange<std::uint32_t>(address, 0, std::numeric_limits<std::uint32_t>::max(), "RAM address");
    const auto n = inRange<std::size_t>(length, 0, MaxRamRead, "RAM read length");
    return loader_->readRam(at, n);
}

bool PluggedFx3BootLoader::isStarted() const
{
    return loader_->startAddress().has_value();
}

std::int64_t PluggedFx3BootLoader::startAddress() const
{
    const auto start = loader_->startAddress();
    // Widened to 64 bits so that entry address 0xFFFFFFFF comes back as 4294967295, distinct from
    // -1.
    return start ? static_cast<std::int64_t>(*start) : -1;
}

int PluggedFx3BootLoader::transfersInFlight() const
{
    return loader_->transfersInFlight();
}

void PluggedFx3BootLoader::setControlFault(int request, int value, Fault fault, int skip, int count)
{
    loader_->setFault(controlFault(request, value, fault, skip, count));
}

void PluggedFx3BootLoader::clearFaults()
{
    loader_->clearFaults();
}

PluggedFx3BootLoader plugFx3BootLoader(const std::string& serialNumber)
{
    auto loader = std::make_shared<Fx3BootLoader>(serialNumber);
    EmulatedBus::instance().plug(loader);
    return PluggedFx3BootLoader(std::move(loader));
}

} // namespace emulation
