#pragma once
// FPGA module models of an ADC and a DAC on the board link, written from the packets
// their host drivers send (register pairs as value then address, actions as one 16-bit
// code, DAC channel words as 3 << 24 | channel << 20 | code << 4).
//
// The ADC converts its eight inputs once per sample period (the 100 MHz clock divided
// by its divider) while it runs, and once per single-shot action; each conversion is one
// extended packet of code 7 with the sample number (u32) and the eight readings (u16).
// The samples reach the link through its source, as the host reads: samples due are
// produced then, at most a FIFO's worth; older ones are lost and counted.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "emulation/GpifLink.hpp"

namespace emulation {

class FpgaAdcModel : public FpgaModule, public std::enable_shared_from_this<FpgaAdcModel> {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint32_t ClockHz = 100'000'000;
    static constexpr std::uint16_t InitialDivider = 10000;
    static constexpr std::uint16_t InitialN = 200;
    static constexpr std::size_t FifoSamples = 1024;

    struct State {
        bool running = false;
        std::uint16_t divider = InitialDivider;
        std::uint16_t n = InitialN;
        std::uint32_t nextSampleNumber = 0;
        std::uint64_t samplesSent = 0;
        std::uint64_t samplesLost = 0; // due while nobody read, beyond the FIFO
        std::uint64_t singleShots = 0;
        std::uint64_t resets = 0;
        std::uint64_t routes = 0;
        std::uint64_t malformed = 0; // packets the module does not understand
    };

    explicit FpgaAdcModel(unsigned moduleId);

    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) override;
    // Appends the samples due as link packets; for the link's source.
    void produce(std::vector<std::uint32_t>& words);
    // A source for the link the model sits on (it keeps the model alive).
    GpifLink::Source source();

    void setInputs(const std::array<std::uint16_t, 8>& inputs);
    State state() const;

private:
    void appendSample(std::vector<std::uint32_t>& words);

    const unsigned moduleId_;
    mutable std::mutex mutex_;
    State state_;
    std::array<std::uint16_t, 8> inputs_{};
    Clock::time_point startedAt_{};
    std::uint64_t periodsCounted_ = 0; // sample periods since the start that were accounted for
    std::uint64_t pendingSingleShots_ = 0;
};

class FpgaDacModel : public FpgaModule {
public:
    static constexpr std::size_t Channels = 16;

    struct State {
        std::array<std::uint16_t, Channels> codes{};
        std::uint64_t updates = 0; // channel-word packets taken
        std::uint64_t resets = 0;
        std::uint64_t malformed = 0;
    };

    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) override;
    State state() const;

private:
    mutable std::mutex mutex_;
    State state_;
};

} // namespace emulation
