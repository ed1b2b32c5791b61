#pragma once
// The emulated corvex2 FPGA of both Opal Kelly boards, written from the wire formats
// alone: module 1 decodes the device words of raw word packets (5-byte slots on the
// development board, 6-byte slots with the chip index in bits 40-47 on the stack) by
// their prefix into each chip's state, and records resets, module configuration pairs
// and event word pairs; module 2 records calibration DAC codes. It sends what a test
// scripts: output words, SADC samples at the configured period while the sADC bus is
// enabled, firing rates, error events, and hostile packets.
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulation/ChipModule.hpp"
#include "emulation/FpgaModule.hpp"
#include "emulation/GpifLink.hpp"

namespace corvex2::emulated {

inline constexpr std::uint16_t VendorId = 0x151F;
inline constexpr std::uint16_t DevBoardProductId = 0x012B;
inline constexpr std::uint16_t StackProductId = 0x0130;
inline constexpr unsigned Chips = 4;

// Word kinds, in the order of wordCounts().
enum class WordKind : unsigned { cam, r1Lut, dvsLut, dvsFilter, parameter, inputSpike, aerControl, latchSet, latchReset };
inline constexpr unsigned WordKinds = 9;

// One chip's state: -1 (or an empty cell) for what was never written.
struct ChipState {
    std::vector<std::int64_t> cam = std::vector<std::int64_t>(4 * 256 * 64, -1); // tag | conf << 11
    std::vector<std::int64_t> r1Lut = std::vector<std::int64_t>(4 * 256 * 4, -1); // destination bits
    std::vector<std::int64_t> dvsLut = std::vector<std::int64_t>(4096, -1);
    std::array<std::int64_t, 64> filter = filled(); // x | y << 9
    std::array<std::int64_t, 384> parameters = filledParameters(); // word bits 0-11, by generator * 128 + branch
    std::array<std::int64_t, 8> aer = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<std::array<std::bitset<256>, 15>, 4> latches{};
    std::vector<std::uint64_t> inputSpikes;
    std::uint64_t words = 0;

private:
    static std::array<std::int64_t, 64> filled()
    {
        std::array<std::int64_t, 64> a;
        a.fill(-1);
        return a;
    }
    static std::array<std::int64_t, 384> filledParameters()
    {
        std::array<std::int64_t, 384> a;
        a.fill(-1);
        return a;
    }
};

// What the FPGA streams on its own: shared with the link's sources, which run under the
// link's lock and never call back into the chip.
struct StreamState {
    std::mutex mutex;
    bool stack = false;
    std::uint16_t enableMask = 0;
    std::uint32_t periodCycles = 100800;
    std::array<std::optional<std::array<std::uint32_t, 64>>, Chips> sadc{};
    std::chrono::steady_clock::time_point lastSadc{};
    std::uint64_t sadcPackets = 0;
    // Output stream: packets of counting words, full or of the chip's random sizes.
    ::emulation::PacketSizes streamPacking;
    std::uint64_t streamPacketsLeft = 0;
    bool streamEndless = false;
    std::uint32_t nextStreamWord = 0;
    std::uint64_t streamedWords = 0;
};

class Fpga : public ::emulation::ChipModule {
public:
    explicit Fpga(bool stack);
    ~Fpga() override;

    bool isStack() const { return stream_->stack; }
    // Starts the FPGA's own sources on the link.
    void start(const std::shared_ptr<::emulation::GpifLink>& link);

    ChipState chipState(unsigned chip) const;
    std::array<std::uint64_t, WordKinds> wordCounts() const;
    std::uint64_t decodedWords() const;
    std::vector<std::pair<unsigned, unsigned>> resets() const; // (code, chip mask)
    std::vector<std::uint32_t> eventWords() const;
    std::uint16_t enableMask() const;
    std::uint32_t sadcPeriodCycles() const;
    std::uint64_t sadcPacketsSent() const;
    bool awaitDecodedWords(std::uint64_t n, std::chrono::milliseconds timeout) const;
    bool awaitResets(std::size_t n, std::chrono::milliseconds timeout) const;
    bool awaitEventWords(std::size_t n, std::chrono::milliseconds timeout) const;
    bool awaitRegisterWrites(std::size_t n, std::chrono::milliseconds timeout) const;

    // ---- To the host ----
    void setSadcValues(unsigned chip, const std::vector<std::uint32_t>& values);
    void sendOutputWords(const std::vector<std::uint32_t>& words);
    // One output packet of these bytes (1 to 256), whole words or not.
    void sendOutputBytes(const std::vector<std::uint8_t>& bytes);
    // Output packets of counting words (0: without end) until stopped: full, or of a
    // seeded random count of words after packRandomly.
    void streamOutput(std::uint64_t packets);
    void stopStream();
    std::uint64_t streamedWords() const;
    void sendFiringRates(unsigned chip, unsigned core, unsigned block, const std::vector<std::uint32_t>& rates);
    void sendErrorEvents(const std::vector<std::uint64_t>& events);
    // "short": a SADC packet of 10 words; "type": a packet of an unknown type byte;
    // "chip": a SADC packet of chip 63.
    void sendHostile(const std::string& kind);

protected:
    void onRegisterWrite(std::uint16_t address, std::uint16_t value) override;
    void onAction(std::uint16_t action) override;
    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override;
    void onRaw(std::span<const std::uint8_t> payload) override;
    void clearOwnRecords() override;

private:
    void decode(unsigned chip, std::uint64_t word);
    void sendRaw(std::uint8_t type, const std::vector<std::uint32_t>& words);
    std::shared_ptr<::emulation::GpifLink> link() const { return link_.lock(); }

    std::array<ChipState, Chips> chips_;
    std::array<std::uint64_t, WordKinds> counts_{};
    std::uint64_t decoded_ = 0;
    std::vector<std::pair<unsigned, unsigned>> resets_;
    std::vector<std::uint32_t> eventWords_;
    std::size_t registerWrites_ = 0;
    std::uint16_t periodHigh_ = 0x0001, periodLow_ = 0x89C0;
    std::shared_ptr<StreamState> stream_ = std::make_shared<StreamState>();
    std::weak_ptr<::emulation::GpifLink> link_;
    std::vector<::emulation::GpifLink::SourceId> sources_;
};

// The calibration DAC: the codes it was set to.
class CalibrationDac : public ::emulation::FpgaModule {
public:
    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, ::emulation::GpifLink& link) override;
    std::vector<std::uint16_t> codes() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::uint16_t> codes_;
};

} // namespace corvex2::emulated
