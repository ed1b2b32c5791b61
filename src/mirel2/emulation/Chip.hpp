#pragma once
// An emulated mirel2 chip behind its FPGA module (module 2) on an emulated board link.
// It is written from the word formats alone, so that it checks the host's side instead
// of sharing its code: it parses the input-interface words that reach it into the
// events they carry, keeps a register file and the layer memories those events write,
// answers read requests and (while the readout configuration asks for them) register
// and memory replies. What every CNN chip has (state, answers, queries) comes with the
// shared chip; records, waits and scripted output with the chip base.
#include <cstdint>
#include <vector>

#include "emulation/CnnChip.hpp"
#include "mirel2/emulation/ChipRecords.hpp"

namespace mirel2::emulated {

// The chip's 64-bit output words: every CNN chip's, and the input-interface and monitor
// words of this one. Fields are cut to their widths.
namespace words {
using namespace ::emulation::cnnwords;
std::uint64_t inputInterface(std::uint32_t value, bool msp);
std::uint64_t monitor(std::uint32_t value);
} // namespace words

// The records the shared chip writes, as this chip parses them.
struct Records {
    using InputEvent = emulated::InputEvent;
    using RouterEvent = emulated::RouterEvent;
    using DvsEvent = emulated::DvsEvent;
    using KillSensorPixel = emulated::KillSensorPixel;
    using ResetSensorPixel = emulated::ResetSensorPixel;
    using WriteNeuronValue = emulated::WriteNeuronValue;
    using ReadNeuronValue = emulated::ReadNeuronValue;
    using WriteWeightValue = emulated::WriteWeightValue;
    using ReadWeightValue = emulated::ReadWeightValue;
    using WriteBiasValue = emulated::WriteBiasValue;
    using ReadBiasValue = emulated::ReadBiasValue;
    using WriteRegisterValue = emulated::WriteRegisterValue;
    using ReadRegisterValue = emulated::ReadRegisterValue;
    using WriteMemoryValue = emulated::WriteMemoryValue;
    using ReadMemoryValue = emulated::ReadMemoryValue;
};

} // namespace mirel2::emulated

extern template class emulation::CnnChip<mirel2::emulated::Records>;

namespace mirel2::emulated {

class Chip : public ::emulation::CnnChip<Records> {
public:
    // The daughter-board chip-set id of a mirel2 dev kit.
    static constexpr std::uint8_t ChipSetId = 4;

protected:
    void onAction(std::uint16_t action) override;

private:
    // Input-interface parsing, word by word across packets: a command opens a run, and
    // each kind of run takes its words.
    enum class Run { none, routerOrDvs, sensor, neuron, weight, bias, sync };
    enum class Step { command, pointer, data, lastData, closing, afterRegister, address, memoryData, next };

    void takeWord(std::uint32_t word) override;
    void takeCommand(std::uint32_t word);
    void takeRouterRun(std::uint32_t word);
    void takeMemoryRun(std::uint32_t word);
    void takeSyncRun(std::uint32_t word);
    void takeSyncCommand(std::uint32_t word);
    void takeRunData(std::uint32_t word);
    void fail(const char* what, std::uint32_t word);

    Run run_ = Run::none;
    Step step_ = Step::command;
    bool read_ = false; // the run reads instead of writing
    bool dvsRun_ = false;
    std::uint8_t layer_ = 0;
    std::uint16_t feature_ = 0;
    std::uint32_t address_ = 0;
    bool lastOfRun_ = false;
    RegisterKey register_{};
    MemoryKey memoryCommand_{};
};

} // namespace mirel2::emulated
