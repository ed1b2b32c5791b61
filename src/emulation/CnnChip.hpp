#pragma once
// What every emulated CNN chip behind its FPGA module (module 2) has, whatever its
// input-interface dialect: the chip's output words, its register file, layer memories
// and memory cells with their kill bits, the events it parsed, the answers to register,
// memory and cell reads, and the queries a test makes of that state. A chip gives its
// records (Records: its InputEvent and the alternatives the shared code writes) and its
// word parser (takeWord); the rest of its input-interface protocol stays its own.
// Instantiated once in each chip's own unit (extern template in its header).
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "emulation/ChipModule.hpp"

namespace emulation {

// The chip's 64-bit output words, built from their bit fields (bits 22-25 the kind,
// bits 32-63 the time stamp of spikes and DVS events). Fields are cut to their widths.
namespace cnnwords {
constexpr std::uint64_t withKind(unsigned kind, std::uint64_t payload)
{
    return std::uint64_t{kind & 0xF} << 22 | payload;
}

inline std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x,
                           std::uint32_t timestamp)
{
    const std::uint64_t stamp = std::uint64_t{timestamp} << 32;
    if (layer == 9) // the one-bit feature form of kind 9
        return stamp | withKind(9, (feature & 1u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
    return stamp | withKind(layer, (feature & 0x3FFu) << 12 | (y & 0x3Fu) << 6 | (x & 0x3Fu));
}

inline std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    return std::uint64_t{timestamp} << 32 | withKind(10, (p ? 1u : 0u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
}

// A reply word; with no request pending the host reads it as a readout value.
inline std::uint64_t reply(std::uint32_t value) { return withKind(15, 1u << 21 | (value & 0x1FFFFFu)); }

inline std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state)
{
    return withKind(13, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(state));
}

inline std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias)
{
    return withKind(14, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(bias));
}

inline std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight)
{
    return withKind(15, std::uint32_t{tag} << 9 | (kill ? 1u : 0u) << 8 | static_cast<std::uint8_t>(weight));
}
} // namespace cnnwords

template <class Records>
class CnnChip : public ChipModule {
public:
    using InputEvent = typename Records::InputEvent;

    static constexpr unsigned ModuleId = 2;
    static constexpr std::uint8_t InputWordsExtension = 15;
    static constexpr std::size_t OutputWordBytes = 8;

    // A memory cell of a CNN layer: its kill bit and its value (a neuron state, a
    // weight or a bias).
    struct Cell {
        bool kill = false;
        std::int32_t value = 0;
        bool operator==(const Cell&) const = default;
    };

    CnnChip() : ChipModule(ModuleId, OutputWordBytes) {}

    // The events the chip parsed from the host's words, in order (the first million).
    std::vector<InputEvent> inputEvents() const
    {
        std::lock_guard lock(chipMutex());
        return events_;
    }
    std::uint64_t inputEventCount() const
    {
        std::lock_guard lock(chipMutex());
        return inputEvents_;
    }
    // Waits until the chip has parsed n input events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const
    {
        return awaitCondition(timeout, [&] { return inputEvents_ >= n; });
    }

    // ---- The chip's state ----
    std::optional<std::uint8_t> chipRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(registers_, RegisterKey{layer, type, index});
    }
    std::optional<std::uint16_t> moduleRegister(std::uint16_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(moduleRegisters_, address);
    }
    std::optional<Cell> neuron(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(neurons_, CellKey{layer, address});
    }
    std::optional<Cell> weight(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(weights_, CellKey{layer, address});
    }
    std::optional<Cell> bias(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(biases_, CellKey{layer, address});
    }
    std::optional<std::uint16_t> memory(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type,
                                        std::uint16_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(memories_, MemoryKey{dataSel, id, layer, type, address});
    }
    std::size_t registerCount() const
    {
        std::lock_guard lock(chipMutex());
        return registers_.size();
    }
    // Whether register writes and reads and memory reads are answered with reply words:
    // bit 6 or 7 of the readout configuration register (layer 12, index 14).
    bool answersRequests() const
    {
        std::lock_guard lock(chipMutex());
        return answering_;
    }
    bool dvsEnabled() const
    {
        std::lock_guard lock(chipMutex());
        return dvsEnabled_;
    }

protected:
    // Bits 17-19 of an input-interface word.
    enum WordKind : unsigned {
        DataWord = 0,
        PointerWord = 1,
        AsyncCommand = 2,
        SyncData = 4,
        SyncAddress = 5,
        SyncCommand = 6,
        LockWord = 7
    };
    static constexpr unsigned kindOf(std::uint32_t word) { return (word >> 17) & 7; }
    static constexpr std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count)
    {
        return (word >> low) & ((1u << count) - 1);
    }
    // The layer of a router pointer that names the DVS input.
    static constexpr std::uint8_t DvsLayer = 13;

    using RegisterKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    using CellKey = std::pair<std::uint8_t, std::uint32_t>;
    using MemoryKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;
    enum class CellKind { neuron, weight, bias };

    // One input-interface word, in the chip's own dialect.
    virtual void takeWord(std::uint32_t word) = 0;

    void onRegisterWrite(std::uint16_t address, std::uint16_t value) override { moduleRegisters_[address] = value; }

    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override
    {
        if (code != InputWordsExtension) return ChipModule::onExtended(code, payload);
        // Input-interface words: three bytes each.
        takeInputWords(payload, 3, [this](std::uint32_t word) { takeWord(word); });
    }

    // Spikes and DVS events (kinds 0 to 10) get the count as their time stamp.
    Stamp stamper() const override { return &stampHighHalf<carriesStamp>; }
    void clearOwnRecords() override { events_.clear(); }

    void record(InputEvent event)
    {
        ++inputEvents_;
        keep(events_, std::move(event));
    }

    void writeRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index, std::uint8_t data)
    {
        // A register write is answered once for each side of it on which the readout
        // configuration asks for answers: twice while it does, once where the write turns
        // it on or off.
        const bool before = answering_;
        registers_[{layer, type, index}] = data;
        if (layer == ReadoutLayer && index == ReadoutConfigurationIndex) answering_ = (data & 0xC0) != 0;
        record(typename Records::WriteRegisterValue{layer, type, index, data});
        if (before) reply(cnnwords::reply(data));
        if (answering_) reply(cnnwords::reply(data));
    }

    void readRegister(const RegisterKey& key)
    {
        const auto [layer, type, index] = key;
        record(typename Records::ReadRegisterValue{layer, type, index});
        if (answering_) reply(cnnwords::reply(lookUp(registers_, key).value_or(0)));
    }

    void writeMemory(const MemoryKey& key, std::uint16_t data)
    {
        const auto [dataSel, id, layer, type, address] = key;
        memories_[key] = data;
        record(typename Records::WriteMemoryValue{dataSel, id, layer, type, address, data});
    }

    void readMemory(const MemoryKey& key)
    {
        const auto [dataSel, id, layer, type, address] = key;
        record(typename Records::ReadMemoryValue{dataSel, id, layer, type, address});
        if (answering_) reply(cnnwords::reply(lookUp(memories_, key).value_or(0)));
    }

    // A data word of a memory run on one cell: a read answers with the cell's value word
    // carrying the read's tag; a write keeps the word's kill bit and value.
    void takeCell(CellKind kind, bool read, std::uint8_t layer, std::uint32_t address, std::uint32_t word)
    {
        const bool weight = kind == CellKind::weight;
        auto& cells = kind == CellKind::bias ? biases_ : weight ? weights_ : neurons_;
        const CellKey key{layer, address};
        if (read) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, weight ? 8 : 5));
            const Cell cell = lookUp(cells, key).value_or(Cell{});
            switch (kind) {
            case CellKind::neuron:
                record(typename Records::ReadNeuronValue{layer, address, tag});
                return reply(cnnwords::neuronValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
            case CellKind::weight:
                record(typename Records::ReadWeightValue{layer, address, tag});
                return reply(cnnwords::weightValue(tag, cell.kill, static_cast<std::int8_t>(cell.value)));
            case CellKind::bias:
                record(typename Records::ReadBiasValue{layer, address, tag});
                return reply(cnnwords::biasValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
            }
            return;
        }
        if (weight) {
            const Cell cell{(word & 0x100) != 0, static_cast<std::int8_t>(bits(word, 0, 8))};
            cells[key] = cell;
            record(typename Records::WriteWeightValue{layer, address, cell.kill, static_cast<std::int8_t>(cell.value)});
            return;
        }
        const Cell cell{(word & 0x10000) != 0, static_cast<std::int16_t>(bits(word, 0, 16))};
        cells[key] = cell;
        const auto value = static_cast<std::int16_t>(cell.value);
        if (kind == CellKind::bias) record(typename Records::WriteBiasValue{layer, address, cell.kill, value});
        else record(typename Records::WriteNeuronValue{layer, address, cell.kill, value});
    }

    // A router or sensor run's data word: a sensor pixel to kill or reset, a DVS event
    // under a pointer to the DVS layer, a router event otherwise.
    void takeRouterData(bool sensor, bool dvs, std::uint8_t layer, std::uint16_t feature, std::uint32_t word)
    {
        const auto y7 = static_cast<std::uint8_t>(bits(word, 7, 7));
        const auto x7 = static_cast<std::uint8_t>(bits(word, 0, 7));
        if (sensor) {
            if (word & 0x4000) record(typename Records::ResetSensorPixel{y7, x7});
            else record(typename Records::KillSensorPixel{y7, x7});
        } else if (dvs) {
            record(typename Records::DvsEvent{(word & 0x10000) != 0, static_cast<std::uint8_t>(bits(word, 8, 8)),
                                              static_cast<std::uint8_t>(bits(word, 0, 8)), 0});
        } else {
            record(typename Records::RouterEvent{layer, feature, y7, x7});
        }
    }

    // The registers go back to their reset state, and with them the readout's answers.
    void clearRegisters()
    {
        registers_.clear();
        answering_ = false;
    }

    template <class Map, class Key>
    static std::optional<typename Map::mapped_type> lookUp(const Map& map, const Key& key)
    {
        const auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }

    // State.
    std::map<RegisterKey, std::uint8_t> registers_;
    std::map<std::uint16_t, std::uint16_t> moduleRegisters_;
    std::map<CellKey, Cell> neurons_, weights_, biases_;
    std::map<MemoryKey, std::uint16_t> memories_;
    bool answering_ = false;
    bool dvsEnabled_ = true;

private:
    static constexpr std::uint8_t ReadoutLayer = 12;
    static constexpr std::uint8_t ReadoutConfigurationIndex = 14;

    // Kinds 0 to 10, the spikes and DVS events, carry a time stamp.
    static bool carriesStamp(std::uint32_t low) { return ((low >> 22) & 0xF) <= 10; }

    std::vector<InputEvent> events_;
    std::uint64_t inputEvents_ = 0;
};

} // namespace emulation
