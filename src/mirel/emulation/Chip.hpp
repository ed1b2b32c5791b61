#pragma once
// The emulated chip of the mirel design behind its FPGA module (module 2) on an emulated
// board link: the chip of every 0x5BC1 board, on an FX3 board's link or an Opal Kelly
// module's. It is written from the word layouts alone, so that it checks the host's side
// instead of sharing its code: it keeps the words of each input group as they came, the
// per-core registers, the layer memories with their kill bits, the sensor's kill map
// and the memory space those words write, and answers every read request in its
// packet kind with the request's tag. Records, waits and scripted output come with the
// chip base. Its words are the chip's own: each family decodes them with its own codec.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "emulation/ChipModule.hpp"

namespace mirel::emulated {

// The chip's 64-bit output words, built from their bit fields; fields are cut to their widths.
namespace words {
// Spikes of layers 0 to 7 (layer 8 has a kind of its own), time stamp in bits 32-63.
std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp);
// A DVS event of sensor layer 9 or 10.
std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint8_t layer, std::uint32_t timestamp);
std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state);
std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias);
std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight);
} // namespace words

class Chip : public ::emulation::ChipModule {
public:
    static constexpr unsigned ModuleId = 2;
    static constexpr std::uint16_t VendorId = 0x04B4;
    static constexpr std::uint16_t ProductId = 0x5BC1;
    static constexpr std::size_t OutputWordBytes = 8;
    // The input groups in the order the host sends them: 1 input interface, 2 register
    // writes, 3 register reads, 4 memory writes, 5 memory reads, 6 spikes, 7 probe reads.
    static constexpr std::size_t GroupCount = 7;

    // A layer memory cell: its kill bit and its value (a neuron state, a weight or a bias).
    struct Cell {
        bool kill = false;
        std::int32_t value = 0;
        bool operator==(const Cell&) const = default;
    };

    struct Statistics : ChipModule::Statistics {
        std::array<std::uint64_t, GroupCount> groupWords{};
        std::uint64_t readsAnswered = 0;
    };

    Chip();

    // The words of group 1 to 7 in the order they came (std::out_of_range for another group).
    std::vector<std::uint64_t> groupWords(unsigned group) const;
    Statistics statistics() const;
    // Waits until group `group` has n words; false when the time-out passes first.
    bool awaitGroupWords(unsigned group, std::uint64_t n, std::chrono::milliseconds timeout) const;

    // ---- The chip's state ----
    std::optional<std::uint16_t> chipRegister(std::uint8_t core, std::uint8_t index) const;
    std::optional<std::uint16_t> memory(std::uint8_t core, std::uint16_t address) const;
    std::optional<Cell> neuron(std::uint8_t layer, std::uint32_t address) const;
    std::optional<Cell> weight(std::uint8_t layer, std::uint32_t address) const;
    std::optional<Cell> bias(std::uint8_t layer, std::uint32_t address) const;
    bool pixelKilled(std::uint8_t y, std::uint8_t x) const;
    std::size_t killedPixels() const;
    std::size_t registersWritten() const;
    std::size_t memoryWordsWritten() const;

protected:
    void onAction(std::uint16_t action) override;
    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override;
    void onRaw(std::span<const std::uint8_t> payload) override;
    // Spikes and DVS events get the running count as their time stamp.
    Stamp stamper() const override;
    void clearOwnRecords() override;

private:
    using Key = std::pair<std::uint8_t, std::uint32_t>;

    // Splits a payload into words of `bytes` bytes for group `group` (a trailing piece is
    // a protocol error), handing each to take.
    template <class Take>
    void takeGroup(unsigned group, std::span<const std::uint8_t> payload, std::size_t bytes, Take take);
    void takeInputInterfaceWord(std::uint64_t word);

    std::array<std::vector<std::uint64_t>, GroupCount> groupWords_;
    std::array<std::uint64_t, GroupCount> groupCounts_{};
    std::uint64_t readsAnswered_ = 0;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint16_t> registers_;
    std::map<Key, std::uint16_t> memory_;
    std::map<Key, Cell> neurons_, weights_, biases_;
    std::set<std::pair<std::uint8_t, std::uint8_t>> killedPixels_;
};

} // namespace mirel::emulated
