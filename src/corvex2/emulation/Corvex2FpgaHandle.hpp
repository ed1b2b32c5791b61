#pragma once
// What a program holds of the emulated corvex2 FPGA (board.chip() on a corvex2 board):
// the chip base's records, each chip's decoded state, the resets, event words and DAC
// codes received, and what the FPGA is scripted to send.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvex2/emulation/Corvex2Fpga.hpp"
#include "emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/meta/BaseClasses.hpp"

namespace corvex2::emulated {

class Corvex2FpgaHandle : public ::emulation::ChipHandle {
public:
    Corvex2FpgaHandle(std::shared_ptr<Fpga> fpga, std::shared_ptr<CalibrationDac> dac);

    // Words decoded per kind: CAM, R1 LUT, DVS LUT, DVS filter, parameter, input spike,
    // AER control, latch set, latch reset.
    std::vector<std::uint64_t> wordCounts() const;
    std::uint64_t decodedWords() const;
    bool awaitDecodedWords(std::uint64_t n, int timeoutMs) const;
    std::uint64_t chipWords(int chip) const;
    // A chip's state; -1 or an empty list for what was never written.
    std::int64_t cam(int chip, int core, int neuron, int synapse) const; // tag | configuration << 11
    std::int64_t r1Lut(int chip, int core, int neuron, int index) const;
    std::int64_t dvsLut(int chip, int row) const;
    std::vector<std::int64_t> filterRow(int chip, int row) const; // [x, y]
    std::int64_t parameter(int chip, int generator, int branch) const;
    std::int64_t aerRegister(int chip, int reg) const;
    std::vector<int> latched(int chip, int core, int latch) const;
    std::vector<std::uint64_t> inputSpikes(int chip) const;
    // Resets as [code, chip mask] pairs, flat; event words in arrival order.
    std::vector<int> resets() const;
    bool awaitResets(int n, int timeoutMs) const;
    std::vector<std::uint32_t> eventWords() const;
    bool awaitEventWords(int n, int timeoutMs) const;
    bool awaitRegisterWrites(int n, int timeoutMs) const;
    int enableMask() const;
    std::uint32_t sadcPeriodCycles() const;
    std::vector<int> dacCodes() const;

    void setSadcValues(int chip, const std::vector<std::uint32_t>& values);
    std::uint64_t sadcPacketsSent() const;
    void sendOutputWords(const std::vector<std::uint32_t>& words);
    void streamOutput(std::uint64_t packets);
    void stopStream();
    std::uint64_t streamedWords() const;
    void sendFiringRates(int chip, int core, int block, const std::vector<std::uint32_t>& rates);
    void sendErrorEvents(const std::vector<std::uint64_t>& events);
    void sendHostile(const std::string& kind);

    Fpga& fpga() const { return *fpga_; }

private:
    std::shared_ptr<Fpga> fpga_;
    std::shared_ptr<CalibrationDac> dac_;
};

} // namespace corvex2::emulated

EMULATION_LINK_CHIPS(corvex2Fpgas);

KESTRUM_MEMBERS(corvex2::emulated::Corvex2FpgaHandle, "_emulation::Corvex2Fpga", (), ());
KESTRUM_BASES(corvex2::emulated::Corvex2FpgaHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(corvex2::emulated::Corvex2FpgaHandle, KESTRUM_FUNCTION(wordCounts), KESTRUM_FUNCTION(decodedWords),
                  KESTRUM_WAITING_FUNCTION(awaitDecodedWords, "n", "timeout_ms"), KESTRUM_FUNCTION(chipWords, "chip"),
                  KESTRUM_FUNCTION(cam, "chip", "core", "neuron", "synapse"),
                  KESTRUM_FUNCTION(r1Lut, "chip", "core", "neuron", "index"), KESTRUM_FUNCTION(dvsLut, "chip", "row"),
                  KESTRUM_FUNCTION(filterRow, "chip", "row"),
                  KESTRUM_FUNCTION(parameter, "chip", "generator", "branch"),
                  KESTRUM_FUNCTION(aerRegister, "chip", "register"),
                  KESTRUM_FUNCTION(latched, "chip", "core", "latch"), KESTRUM_FUNCTION(inputSpikes, "chip"),
                  KESTRUM_FUNCTION(resets), KESTRUM_WAITING_FUNCTION(awaitResets, "n", "timeout_ms"),
                  KESTRUM_FUNCTION(eventWords), KESTRUM_WAITING_FUNCTION(awaitEventWords, "n", "timeout_ms"),
                  KESTRUM_WAITING_FUNCTION(awaitRegisterWrites, "n", "timeout_ms"), KESTRUM_FUNCTION(enableMask),
                  KESTRUM_FUNCTION(sadcPeriodCycles),
                  KESTRUM_FUNCTION(dacCodes)
                      .documented("The code each DAC channel was last set to."),
                  KESTRUM_FUNCTION(setSadcValues, "chip", "values")
                      .documented("The SADC channel values the emulated FPGA reports for chip."),
                  KESTRUM_FUNCTION(sadcPacketsSent),
                  KESTRUM_FUNCTION(sendOutputWords, "words")
                      .documented("The emulated FPGA sends the host these output words."),
                  KESTRUM_FUNCTION(streamOutput, "packets"), KESTRUM_FUNCTION(stopStream),
                  KESTRUM_FUNCTION(streamedWords),
                  KESTRUM_FUNCTION(sendFiringRates, "chip", "core", "block", "rates"),
                  KESTRUM_FUNCTION(sendErrorEvents, "events"), KESTRUM_FUNCTION(sendHostile, "kind"));
