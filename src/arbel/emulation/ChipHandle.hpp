#pragma once
// What a program holds of an emulated arbel chip (board.chip() on a plugged arbel dev
// kit): the chip base's records and script player, the host's input spikes, raw SPI
// bytes, the chip's registers and memory, its processing steps and readout slots, the
// fault switches, and the spike word to script its output with. Filed for the FX3
// mother board with chip-set id 5, whose I2C bus carries the ADS1119 at address 64.
#include <cstdint>
#include <memory>
#include <vector>

#include "arbel/Event.hpp"
#include "arbel/emulation/Chip.hpp"
#include "emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/meta/BaseClasses.hpp"

namespace arbel::emulated {

class ChipHandle : public ::emulation::ChipHandleOf<Chip> {
public:
    using ChipHandleOf::ChipHandleOf;

    std::vector<event::InputEvent> inputSpikes() const;
    std::uint64_t inputSpikeCount() const;
    bool awaitInputSpikes(std::uint64_t n, int timeoutMs) const;
    std::vector<std::uint8_t> rawSpiBytes() const;
    std::uint64_t spiRequests() const;
    bool awaitSpiRequests(std::uint64_t n, int timeoutMs) const;

    // ValueError for an address outside 0 to 255 (registers) or 256 to the memory's end.
    std::uint32_t chipRegister(int address) const;
    std::uint32_t memoryWord(std::int64_t address) const;
    void setMemoryWord(std::int64_t address, std::uint32_t word);
    std::uint64_t processingSteps() const;
    bool awaitProcessingSteps(std::uint64_t n, int timeoutMs) const;
    std::uint64_t readoutsSent() const;
    bool awaitReadouts(std::uint64_t n, int timeoutMs) const;
    // (start, length, enabled) of each of the five slots.
    std::vector<std::int64_t> readoutSlots() const;
    bool resetAsserted() const;
    bool powered() const;
    int operationMode() const;
    std::uint32_t timestamp() const;

    void setVersionWord(std::uint32_t word);
    void setSilent(bool silent);
    void dropNextReplies(int n);
    void setTruncatedReplies(int bytes);

    // The chip's 64-bit spike word; ValueError for a neuron outside 0 to 255.
    std::uint64_t spikeWord(int neuronId, std::uint32_t timestamp) const;
};

} // namespace arbel::emulated

EMULATION_LINK_CHIPS(arbelChips);

KESTRUM_MEMBERS(arbel::emulated::ChipHandle, "_emulation::ArbelChip", (), ());
KESTRUM_BASES(arbel::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(arbel::emulated::ChipHandle, KESTRUM_FUNCTION(inputSpikes), KESTRUM_FUNCTION(inputSpikeCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputSpikes, "n", "timeout_ms"), KESTRUM_FUNCTION(rawSpiBytes),
                  KESTRUM_FUNCTION(spiRequests), KESTRUM_WAITING_FUNCTION(awaitSpiRequests, "n", "timeout_ms"),
                  KESTRUM_FUNCTION(chipRegister, "address")
                      .documented("What the emulated chip's register holds (-1 where it was never written)."),
                  KESTRUM_FUNCTION(memoryWord, "address"), KESTRUM_FUNCTION(setMemoryWord, "address", "word"),
                  KESTRUM_FUNCTION(processingSteps),
                  KESTRUM_WAITING_FUNCTION(awaitProcessingSteps, "n", "timeout_ms"), KESTRUM_FUNCTION(readoutsSent),
                  KESTRUM_WAITING_FUNCTION(awaitReadouts, "n", "timeout_ms"), KESTRUM_FUNCTION(readoutSlots),
                  KESTRUM_FUNCTION(resetAsserted), KESTRUM_FUNCTION(powered), KESTRUM_FUNCTION(operationMode),
                  KESTRUM_FUNCTION(timestamp), KESTRUM_FUNCTION(setVersionWord, "word"),
                  KESTRUM_FUNCTION(setSilent, "silent"), KESTRUM_FUNCTION(dropNextReplies, "n"),
                  KESTRUM_FUNCTION(setTruncatedReplies, "bytes"),
                  KESTRUM_FUNCTION(spikeWord, "neuron_id", "timestamp")
                      .documented("The chip's 64-bit spike word of neuron_id at timestamp, for play; ValueError for "
                                  "a neuron outside 0 to 255."));
