#pragma once
// The cluster (module 3) and ATIS (module 4) monitor modules of an emulated FX3
// board's FPGA: they keep what the host sends them (route values, register pairs,
// raw words) and send the host the monitor words a test scripts, as raw packets:
// 64-bit words for the cluster module, 32-bit words for the ATIS module, least
// significant byte first.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "emulation/GpifLink.hpp"

namespace emulation {

class MonitorModule : public FpgaModule {
public:
    struct Received {
        std::vector<std::uint16_t> routeValues;
        std::vector<std::uint16_t> registerPairs; // address, value, address, value, ...
        std::vector<std::uint32_t> rawWords;
        std::uint64_t packets = 0;
        std::uint64_t other = 0; // extended packets: no monitor takes them
    };

    // wordBytes: 8 for the cluster module, 4 for the ATIS module.
    MonitorModule(GpifLink& link, unsigned moduleId, std::size_t wordBytes);

    // Sends the words to the host, as many to a packet as 256 bytes hold. Words wider
    // than the module's are cut to its width.
    void emit(std::span<const std::uint64_t> words);

    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) override;
    Received received() const;
    // Waits until the packets received reach n; false when the time-out passes first.
    bool awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const;

    unsigned moduleId() const { return moduleId_; }
    std::size_t wordBytes() const { return wordBytes_; }

private:
    GpifLink& link_;
    unsigned moduleId_;
    std::size_t wordBytes_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Received received_;
};

} // namespace emulation
