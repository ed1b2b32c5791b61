#pragma once
// An emulated mirel2b chip behind its FPGA module (module 2) on an emulated board link.
// It is written from the word formats alone, so that it checks the host's side instead
// of sharing its code: it parses the input-interface words that reach it into the
// events they carry (router, DVS and sensor runs with their lock framing, pointer
// changes included; memory and filter runs closed by their last pointer; register and
// memory accesses), keeps the registers, the layer memories with their kill bits and
// the DVS filter's cells, and answers: neuron, weight and bias reads with the value
// words carrying the read's tag, filter reads with a current-counter word of the cell,
// and (while the readout configuration asks for them) register and memory accesses
// with reply words. A word it cannot take is counted as a protocol error, never thrown
// into the link. Records, waits and scripted output come with the chip base.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "emulation/ChipModule.hpp"
#include "mirel2b/Event.hpp"

namespace mirel2b::emulated {

// The chip's 64-bit output words, built from their bit fields (bits 22-25 the kind,
// bits 32-63 the time stamp of spikes and DVS events). Fields are cut to their widths.
namespace words {
std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp);
std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp);
std::uint64_t filterCurrent(std::uint16_t counter);
std::uint64_t filterDvs(bool p, std::uint8_t y, std::uint8_t x);
// A reply word; with no request pending the host reads it as a readout value.
std::uint64_t reply(std::uint32_t value);
std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state);
std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias);
std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight);
} // namespace words

class Chip : public ::emulation::ChipModule {
public:
    static constexpr unsigned ModuleId = 2;
    // The daughter-board chip-set id of a mirel2b test board.
    static constexpr std::uint8_t ChipSetId = 8;
    static constexpr std::uint8_t InputWordsExtension = 15;
    static constexpr std::size_t OutputWordBytes = 8;
    // CNN layers 0 to 8 have memories.
    static constexpr std::uint8_t LayerCount = 9;

    // A memory cell of a CNN layer: its kill bit and its value (a neuron state, a
    // weight or a bias).
    struct Cell {
        bool kill = false;
        std::int32_t value = 0;
        bool operator==(const Cell&) const = default;
    };

    Chip();

    // The events the chip parsed from the host's words, in order (the first million).
    std::vector<event::InputEvent> inputEvents() const;
    std::uint64_t inputEventCount() const;
    // Waits until the chip has parsed n input events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const;

    // ---- The chip's state ----
    std::optional<std::uint8_t> chipRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index) const;
    std::optional<std::uint16_t> moduleRegister(std::uint16_t address) const;
    std::optional<Cell> neuron(std::uint8_t layer, std::uint32_t address) const;
    std::optional<Cell> weight(std::uint8_t layer, std::uint32_t address) const;
    std::optional<Cell> bias(std::uint8_t layer, std::uint32_t address) const;
    std::optional<std::uint16_t> memory(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type,
                                        std::uint16_t address) const;
    std::optional<std::uint16_t> filterCell(std::uint8_t y, std::uint8_t x) const;
    std::size_t registerCount() const;
    // Whether register writes and reads and memory reads are answered with reply words:
    // bit 6 or 7 of the readout configuration register (layer 12, index 14).
    bool answersRequests() const;
    bool dvsEnabled() const;

protected:
    void onRegisterWrite(std::uint16_t address, std::uint16_t value) override;
    void onAction(std::uint16_t action) override;
    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override;
    // Spikes and DVS events (kinds 0 to 10) get the count as their time stamp.
    Stamp stamper() const override;
    void clearOwnRecords() override;

private:
    enum class Run { none, router, sensor, memory, filter, sync };
    enum class Step {
        pointer,         // a run's pointer word
        data,            // data, or framing announcing the last word under a pointer or of the run
        pointerLastData, // the last data word under a pointer that changes next
        pointerClosing,  // the lock word that ends it
        lastData,        // the run's last data word
        closing,         // the lock word that ends the run
        memoryPointer,   // a memory or filter run: its next pointer
        memoryData,      // ... and the data word under it
        syncCommand,     // a register or memory access, or the end of the sequence
        registerNext,    // a register's data word (a write), or the next access (a read)
        syncAddress,     // a memory access's address
        syncData,        // a memory write's data
    };
    using RegisterKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    using CellKey = std::pair<std::uint8_t, std::uint32_t>;
    using MemoryKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;
    using PixelKey = std::pair<std::uint8_t, std::uint8_t>;

    void takeWord(std::uint32_t word);
    void takeCommand(std::uint32_t word);
    void takeSyncCommand(std::uint32_t word);
    void takeRouterData(std::uint32_t word);
    void takeMemoryData(std::uint32_t word);
    void writeRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index, std::uint8_t data);
    void fail(const char* what, std::uint32_t word);
    void record(event::InputEvent event);

    std::vector<event::InputEvent> events_;
    std::uint64_t inputEvents_ = 0;
    // State.
    std::map<RegisterKey, std::uint8_t> registers_;
    std::map<std::uint16_t, std::uint16_t> moduleRegisters_;
    std::map<CellKey, Cell> neurons_, weights_, biases_;
    std::map<MemoryKey, std::uint16_t> memories_;
    std::map<PixelKey, std::uint16_t> filterCells_;
    bool answering_ = false;
    bool dvsEnabled_ = true;
    // Parser.
    Run run_ = Run::none;
    Step step_ = Step::pointer;
    unsigned operation_ = 0; // of a memory or filter run
    bool dvsRun_ = false;
    std::uint8_t layer_ = 0;
    std::uint16_t feature_ = 0;
    std::uint32_t address_ = 0;
    bool lastOfRun_ = false;
    RegisterKey register_{};
    MemoryKey memoryAccess_{};
    bool memoryRead_ = false;
};

} // namespace mirel2b::emulated
