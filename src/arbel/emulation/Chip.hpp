#pragma once
// An emulated arbel chip behind the board FPGA's arbel module (module 2) on an emulated
// board link. It is written from the wire layouts alone, so that it checks the host's
// side instead of sharing its code. It takes SPI link packets (extension 14) in both
// instruction forms, keeps the chip's registers and word memory and answers every
// request in the request's layout with the words read; it keeps the module's five
// memory readout slots and, on each readout trigger, sends the enabled ranges in slot
// order as memory readout packets (never two ranges in one packet), then a readout
// frame. Spikes from the host arrive as 8-byte words in raw packets; its own output
// spikes are a played script of such words. Records, waits and the player come with
// the chip base.
//
// Where the chip's behaviour is not given by its words, this chip decides:
//   - register 0 reads as the version word (1.0 unless a test sets another);
//   - a write of register 9 with bit 4 set is one processing step, which advances the
//     module's timestamp by one;
//   - the readout frame holds the membrane potentials of the first eight output
//     neurons (layer sizes from register 2), 0 past the output layer, and the timestamp;
//   - requests are answered whether or not the chip is in reset or powered.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "arbel/Event.hpp"
#include "emulation/ChipModule.hpp"

namespace arbel::emulated {

// The 64-bit spike word: the timestamp in the upper half, the neuron in the lowest byte.
std::uint64_t spikeWord(std::uint8_t neuronId, std::uint32_t timestamp);

class Chip : public ::emulation::ChipModule {
public:
    static constexpr unsigned ModuleId = 2;
    // The daughter-board chip-set id of an arbel dev kit.
    static constexpr std::uint8_t ChipSetId = 5;
    static constexpr std::size_t SpikeWordBytes = 8;
    static constexpr std::uint8_t LinkExtension = 14;
    static constexpr std::uint32_t MemoryWords = 0x24000;
    static constexpr std::uint32_t VersionOneZero = 0x10000;
    static constexpr std::size_t ReadoutSlots = 5;

    // A memory readout slot of the module: start, length and whether it is enabled.
    struct Slot {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        bool enabled = false;
        bool operator==(const Slot&) const = default;
    };

    Chip();

    // ---- What the host sent ----
    // Input spikes, in order, as the host's records.
    std::vector<event::InputEvent> inputSpikes() const;
    std::uint64_t inputSpikeCount() const;
    bool awaitInputSpikes(std::uint64_t n, std::chrono::milliseconds timeout) const;
    // Bytes of the raw SPI packets, in order.
    std::vector<std::uint8_t> rawSpiBytes() const;
    // SPI requests taken (commands, version reads, checks, neuron state reads).
    std::uint64_t spiRequests() const;
    bool awaitSpiRequests(std::uint64_t n, std::chrono::milliseconds timeout) const;

    // ---- The chip's state ----
    std::uint32_t chipRegister(std::uint8_t address) const;
    // std::out_of_range past the chip's memory.
    std::uint32_t memoryWord(std::uint32_t address) const;
    void setMemoryWord(std::uint32_t address, std::uint32_t word);
    std::uint64_t processingSteps() const;
    bool awaitProcessingSteps(std::uint64_t n, std::chrono::milliseconds timeout) const;
    std::uint64_t readoutsSent() const;
    bool awaitReadouts(std::uint64_t n, std::chrono::milliseconds timeout) const;
    std::array<Slot, ReadoutSlots> readoutSlots() const;
    bool resetAsserted() const;
    bool powered() const;
    std::uint16_t operationMode() const;
    std::uint32_t timestamp() const;

    // ---- Faults ----
    void setVersionWord(std::uint32_t word);
    // A silent chip answers no request.
    void setSilent(bool silent);
    // The next n requests get no answer.
    void dropNextReplies(std::uint32_t n);
    // Answers lose their last `bytes` bytes (0: whole answers).
    void setTruncatedReplies(std::uint32_t bytes);

protected:
    void onRegisterWrite(std::uint16_t address, std::uint16_t value) override;
    void onAction(std::uint16_t action) override;
    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override;
    void onRaw(std::span<const std::uint8_t> payload) override;
    Stamp stamper() const override;
    void clearOwnRecords() override;

private:
    void takeRequest(std::span<const std::uint8_t> payload);
    std::uint32_t readWord(std::uint32_t address);
    void writeWord(std::uint32_t address, std::uint32_t word);
    void answer(std::vector<std::uint8_t> payload);
    void sendReadout();

    std::vector<event::InputEvent> spikes_;
    std::uint64_t spikeCount_ = 0;
    std::vector<std::uint8_t> rawSpi_;
    std::uint64_t requests_ = 0;
    std::array<std::uint32_t, 256> registers_{};
    std::vector<std::uint32_t> memory_ = std::vector<std::uint32_t>(MemoryWords, 0);
    std::array<std::uint16_t, 256> moduleRegisters_{};
    std::uint32_t timestamp_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t readouts_ = 0;
    bool reset_ = false;
    std::uint32_t versionWord_ = VersionOneZero;
    bool silent_ = false;
    std::uint32_t dropReplies_ = 0;
    std::uint32_t truncateBytes_ = 0;
};

} // namespace arbel::emulated
