#include "emulation/MonitorModules.hpp"

#include <algorithm>
#include <stdexcept>

namespace emulation {

MonitorModule::MonitorModule(GpifLink& link, unsigned moduleId, std::size_t wordBytes)
    : link_(link), moduleId_(moduleId), wordBytes_(wordBytes)
{
    if (wordBytes != 4 && wordBytes != 8) throw std::invalid_argument("monitor words are 4 or 8 bytes");
}

void MonitorModule::emit(std::span<const std::uint64_t> words)
{
    const std::size_t perPacket = 256 / wordBytes_;
    for (std::size_t first = 0; first < words.size(); first += perPacket) {
        const std::size_t n = std::min(perPacket, words.size() - first);
        std::vector<std::uint8_t> payload;
        payload.reserve(n * wordBytes_);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t b = 0; b < wordBytes_; ++b)
                payload.push_back(static_cast<std::uint8_t>(words[first + i] >> (8 * b)));
        link_.sendToHost(moduleId_, linkword::RawFormat, payload);
    }
}

void MonitorModule::receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink&)
{
    std::lock_guard lock(mutex_);
    ++received_.packets;
    changed_.notify_all();
    const auto u16At = [&](std::size_t at) { return static_cast<std::uint16_t>(payload[at] | payload[at + 1] << 8); };
    switch (linkword::format(header)) {
    case linkword::RouteFormat:
        for (std::size_t at = 0; at + 2 <= payload.size(); at += 2) received_.routeValues.push_back(u16At(at));
        break;
    case linkword::RegisterPairFormat:
        for (std::size_t at = 0; at + 2 <= payload.size(); at += 2) received_.registerPairs.push_back(u16At(at));
        break;
    case linkword::RawFormat:
        for (std::size_t at = 0; at + 4 <= payload.size(); at += 4)
            received_.rawWords.push_back(static_cast<std::uint32_t>(u16At(at)) | std::uint32_t(u16At(at + 2)) << 16);
        break;
    default: ++received_.other; break;
    }
}

bool MonitorModule::awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.packets >= n; });
}

MonitorModule::Received MonitorModule::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

} // namespace emulation
