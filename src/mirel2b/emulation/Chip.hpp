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
// into the link. What every CNN chip has (state, answers, queries) comes with the
// shared chip; records, waits and scripted output with the chip base.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "emulation/CnnChip.hpp"
#include "mirel2b/Event.hpp"

namespace mirel2b::emulated {

// The chip's 64-bit output words: every CNN chip's, and the DVS filter's of this one.
// Fields are cut to their widths.
namespace words {
using namespace ::emulation::cnnwords;
std::uint64_t filterCurrent(std::uint16_t counter);
std::uint64_t filterDvs(bool p, std::uint8_t y, std::uint8_t x);
} // namespace words

// The records the shared chip writes: the host's own.
struct Records {
    using InputEvent = event::InputEvent;
    using RouterEvent = event::RouterEvent;
    using DvsEvent = event::DvsEvent;
    using KillSensorPixel = event::KillSensorPixel;
    using ResetSensorPixel = event::ResetSensorPixel;
    using WriteNeuronValue = event::WriteNeuronValue;
    using ReadNeuronValue = event::ReadNeuronValue;
    using WriteWeightValue = event::WriteWeightValue;
    using ReadWeightValue = event::ReadWeightValue;
    using WriteBiasValue = event::WriteBiasValue;
    using ReadBiasValue = event::ReadBiasValue;
    using WriteRegisterValue = event::WriteRegisterValue;
    using ReadRegisterValue = event::ReadRegisterValue;
    using WriteMemoryValue = event::WriteMemoryValue;
    using ReadMemoryValue = event::ReadMemoryValue;
};

} // namespace mirel2b::emulated

extern template class emulation::CnnChip<mirel2b::emulated::Records>;

namespace mirel2b::emulated {

class Chip : public ::emulation::CnnChip<Records> {
public:
    // The daughter-board chip-set id of a mirel2b test board.
    static constexpr std::uint8_t ChipSetId = 8;
    // CNN layers 0 to 8 have memories.
    static constexpr std::uint8_t LayerCount = 9;

    std::optional<std::uint16_t> filterCell(std::uint8_t y, std::uint8_t x) const;

protected:
    void onAction(std::uint16_t action) override;

private:
    // Input-interface parsing, word by word across packets: a command opens a run, and
    // each kind of run takes its words.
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
    using PixelKey = std::pair<std::uint8_t, std::uint8_t>;

    void takeWord(std::uint32_t word) override;
    void takeCommand(std::uint32_t word);
    void takeRouterRun(std::uint32_t word);
    void takeMemoryRun(std::uint32_t word);
    void takeSyncRun(std::uint32_t word);
    void takeSyncCommand(std::uint32_t word);
    void takeMemoryData(std::uint32_t word);
    void fail(const char* what, std::uint32_t word);

    std::map<PixelKey, std::uint16_t> filterCells_;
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
