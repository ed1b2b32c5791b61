#pragma once
// The cluster (module 3) and ATIS (module 4) monitor modules of an emulated FX3 board's
// FPGA: they keep what the host sends them (route values, register pairs, raw words)
// and send the host the monitor words a test scripts, as raw packets: 64-bit words for
// the cluster module, 32-bit words for the ATIS module, least significant byte first.
// Records, waits and output come with the emulated chip base.
#include <cstdint>
#include <span>
#include <vector>

#include "emulation/ChipModule.hpp"

namespace emulation {

class MonitorModule : public ChipModule {
public:
    struct Received {
        std::vector<std::uint16_t> routeValues;
        std::vector<std::uint16_t> registerPairs; // address, value, address, value, ...
        std::vector<std::uint32_t> rawWords;
        std::uint64_t packets = 0;
        std::uint64_t other = 0; // extended packets: no monitor takes them
    };

    // wordBytes: 8 for the cluster module, 4 for the ATIS module.
    MonitorModule(unsigned moduleId, std::size_t wordBytes);

    // Sends the words to the host, as many to a packet as 256 bytes hold. Words wider
    // than the module's are cut to its width.
    void emit(std::span<const std::uint64_t> words);
    Received received() const;

protected:
    // Raw words are kept as they come (a trailing part shorter than a word is left out).
    void onRaw(std::span<const std::uint8_t> payload) override;
    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override;
    void clearOwnRecords() override;

private:
    std::vector<std::uint32_t> rawWords_;
};

} // namespace emulation
