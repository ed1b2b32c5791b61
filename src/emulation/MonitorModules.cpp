/*
 * Keeps the raw words the host sends to a monitor module, sends scripted words the other way and
 * gathers what arrived into one value. The remaining records come from the base class, so
 * received() joins them with the raw words kept here.
 */
#include "emulation/MonitorModules.hpp"

#include <stdexcept>

namespace emulation {

namespace {
// Runs inside the base class initialiser, so a wrong width throws before the base is built.
std::size_t monitorWordBytes(std::size_t wordBytes)
{
    if (wordBytes != 4 && wordBytes != 8) throw std::invalid_argument("monitor words are 4 or 8 bytes");
    return wordBytes;
}
} // namespace

MonitorModule::MonitorModule(unsigned moduleId, std::size_t wordBytes)
    : ChipModule(moduleId, monitorWordBytes(wordBytes))
{
}

void MonitorModule::emit(std::span<const std::uint64_t> words) { emitWords(words, outputWordBytes()); }

void MonitorModule::onRaw(std::span<const std::uint8_t> payload)
{
    // Bytes 01 02 03 04 become 0x04030201, and 10 bytes give two words.
    for (std::size_t at = 0; at + 4 <= payload.size(); at += 4)
        keep(rawWords_, std::uint32_t(payload[at]) | std::uint32_t(payload[at + 1]) << 8 |
                            std::uint32_t(payload[at + 2]) << 16 | std::uint32_t(payload[at + 3]) << 24);
}

void MonitorModule::onExtended(std::uint8_t, std::span<const std::uint8_t>) {}

void MonitorModule::clearOwnRecords() { letGo(rawWords_); }

MonitorModule::Received MonitorModule::received() const
{
    Received received;
    received.routeValues = routeValues();
    for (const auto& [address, value] : moduleRegisterWrites()) {
        received.registerPairs.push_back(address);
        received.registerPairs.push_back(value);
    }
    const auto counts = statistics();
    received.packets = counts.packets;
    received.other = counts.actions + counts.extendedPackets;
    // The base's records are read before this lock is taken, so a packet arriving in between can
    // show in rawWords but not in the counts.
    std::lock_guard lock(chipMutex());
    received.rawWords = rawWords_;
    return received;
}

} // namespace emulation
